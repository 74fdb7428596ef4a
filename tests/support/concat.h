#ifndef QUORVANE_TESTS_CONCAT_H
#define QUORVANE_TESTS_CONCAT_H

#include <vector>

// One list after the other: probes, events, command lines.
template <typename T> std::vector<T> operator+(std::vector<T> a, const std::vector<T>& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

#endif
