// Keeps the page's files so that it runs with the network gone once it has
// been loaded. Every file is asked of the server first, past the browser's
// own HTTP cache, and kept as it comes: while the server answers, the page
// gets the files that it serves now, a new archive's at once, and the kept
// ones only when it does not. The cache's name follows the version: a new
// version's worker drops the ones that an old one kept.
"use strict";

var CACHE = "quorvane-@PROJECT_VERSION@";
var FILES = ["./", "index.html", "quorvane.js", "quorvane.wasm", "quorvane.svg",
             "quorvane.webmanifest"];

// What the server gives now, marked to be asked for again each time: the
// page keeps what it loaded in a memory cache of its own, which would hand
// the same page an old program on a reload without asking here.
function fresh(request) {
  return fetch(new Request(request, { cache: "no-store" })).then(function (response) {
    var headers = new Headers(response.headers);
    headers.set("Cache-Control", "no-cache");
    return new Response(response.body, {
      status: response.status,
      statusText: response.statusText,
      headers: headers,
    });
  });
}

// Everything at once while it is installed: the page loaded its program
// before the worker was there to see it.
self.addEventListener("install", function (event) {
  event.waitUntil(caches.open(CACHE).then(function (cache) {
    return Promise.all(FILES.map(function (file) {
      var request = new Request(file);
      return fresh(request).then(function (response) {
        if (!response.ok) {
          throw new Error(file + ": " + response.status);
        }
        return cache.put(request, response);
      });
    }));
  }).then(function () {
    return self.skipWaiting();
  }));
});

self.addEventListener("activate", function (event) {
  event.waitUntil(caches.keys().then(function (names) {
    return Promise.all(names.filter(function (name) {
      return name.indexOf("quorvane-") === 0 && name !== CACHE;
    }).map(function (name) {
      return caches.delete(name);
    }));
  }).then(function () {
    return self.clients.claim();
  }));
});

self.addEventListener("fetch", function (event) {
  var request = event.request;
  if (request.method !== "GET" || new URL(request.url).origin !== self.location.origin) {
    return;
  }
  event.respondWith(fresh(request).then(function (response) {
    if (response.ok) {
      var kept = response.clone();
      event.waitUntil(caches.open(CACHE).then(function (cache) {
        return cache.put(request, kept);
      }));
    }
    return response;
  }, function (error) {
    return caches.match(request, { ignoreSearch: true }).then(function (kept) {
      return kept || Promise.reject(error);
    });
  }));
});
