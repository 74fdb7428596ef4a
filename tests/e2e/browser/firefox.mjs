// Firefox ESR, through the WebDriver BiDi that it serves at ENDPOINT, with
// puppeteer-core: for firefox.py, which sends one request a line as JSON,
// {"preload": SOURCE} (a script run before the page's own), {"open": URL},
// {"evaluate": EXPRESSION} or {"screenshot": PATH}, and reads one reply a
// line, {"value": ...} or {"error": ...}, and what the page says between
// them, {"said": LINE}.
// Usage: firefox.mjs NODE_PREFIX ENDPOINT
import { createRequire } from "node:module";
import { createInterface } from "node:readline";

const [prefix, endpoint] = process.argv.slice(2);
const puppeteer = createRequire(prefix + "/")("puppeteer-core");
const send = message => process.stdout.write(JSON.stringify(message) + "\n");

const browser = await puppeteer.connect({ browserWSEndpoint: endpoint, protocol: "webDriverBiDi" });
const [page] = await browser.pages();
page.on("console", message => send({ said: `console.${message.type()}: ${message.text()}` }));
page.on("pageerror", error => send({ said: `exception: ${error.message}` }));

// An expression's value, evaluated as the page's own script: not through
// puppeteer's evaluate, which gives the page a user activation each time
// (as a click does), and with it full screen at any request.
const evaluate = async expression => {
    const { result } = await browser.connection.send("script.evaluate", {
        expression: `JSON.stringify(${expression})`,
        target: { context: page.mainFrame()._id },
        awaitPromise: true,
        resultOwnership: "none",
        userActivation: false,
    });
    if (result.type === "exception") {
        throw new Error(result.exceptionDetails.text);
    }
    return result.result.value === undefined ? null : JSON.parse(result.result.value);
};

const handle = async request => {
    if ("preload" in request) {
        await page.evaluateOnNewDocument(request.preload);
        return null;
    }
    if ("open" in request) {
        await page.goto(request.open);
        return null;
    }
    if ("evaluate" in request) {
        return await evaluate(request.evaluate);
    }
    if ("screenshot" in request) {
        await page.screenshot({ path: request.screenshot });
        return null;
    }
    throw new Error("unknown request " + JSON.stringify(request));
};
for await (const line of createInterface({ input: process.stdin })) {
    try {
        send({ value: await handle(JSON.parse(line)) });
    } catch (error) {
        send({ error: String(error.message || error) });
    }
}
browser.disconnect();
