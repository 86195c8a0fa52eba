// The test vectors under tests/corpora/. A missing file or an empty folder
// fails the test that wants it, naming it: no test passes without its data.
#pragma once
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace corpus {

inline std::filesystem::path path(const std::string& name) {
    return std::filesystem::path(__FILE__).parent_path().parent_path() / "corpora" / name;
}

// The bytes of tests/corpora/<name>.
inline std::vector<uint8_t> read(const std::string& name) {
    std::ifstream f(path(name), std::ios::binary);
    if (!f) {
        ADD_FAILURE() << "missing test data: tests/corpora/" << name;
        return {};
    }
    return std::vector<uint8_t>(std::istreambuf_iterator<char>(f), {});
}

// The files of tests/corpora/<folder> (as names under tests/corpora/), in
// name order.
inline std::vector<std::string> files(const std::string& folder) {
    std::vector<std::string> names;
    std::error_code error;
    for (const auto& e : std::filesystem::directory_iterator(path(folder), error)) {
        if (e.is_regular_file()) names.push_back(folder + "/" + e.path().filename().string());
    }
    std::sort(names.begin(), names.end());
    if (names.empty()) ADD_FAILURE() << "missing test data: tests/corpora/" << folder << "/ is missing or empty";
    return names;
}

}  // namespace corpus
