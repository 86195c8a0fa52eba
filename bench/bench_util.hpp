// What the C++ codec benches share: reading files, the best of several timed
// runs, MB/s, and the data they run on.
#pragma once
#include <algorithm>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <vector>

#include "tests/sample_data.hpp"

namespace bench {

namespace fs = std::filesystem;
using Bytes = std::vector<uint8_t>;

inline Bytes read_file(const fs::path& p) {
    std::ifstream f(p, std::ios::binary);
    return Bytes(std::istreambuf_iterator<char>(f), {});
}

// Best of runs, in seconds.
inline double best(int runs, const std::function<void()>& f) {
    double t = 1e9;
    for (int i = 0; i < runs; i++) {
        const auto t0 = std::chrono::steady_clock::now();
        f();
        t = std::min(t, std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count());
    }
    return t;
}

inline double mbs(size_t bytes, double seconds) { return double(bytes) / 1e6 / seconds; }

// A folder's files concatenated in name order.
inline Bytes folder_files(const fs::path& dir) {
    std::vector<fs::path> files;
    for (const auto& e : fs::directory_iterator(dir))
        if (e.is_regular_file()) files.push_back(e.path());
    std::sort(files.begin(), files.end());
    Bytes all;
    for (const auto& f : files) {
        const Bytes b = read_file(f);
        all.insert(all.end(), b.begin(), b.end());
    }
    return all;
}

// Runs a bench over the generated set of tests/sample_data.hpp concatenated
// (text, binary-like and repetitive data, 2.2 MB), then over its 4 MB
// English-like text; or over a folder's files concatenated, when one is given.
inline void on_corpus(int argc, char** argv, void (*run)(const char* title, const Bytes& data)) {
    if (argc > 1) {
        run(argv[1], folder_files(argv[1]));
        return;
    }
    run("generated set, 7 inputs concatenated", zun::sample::whole_set());
    run("generated text, 4 MB", zun::sample::make(zun::sample::k_book));
}

}  // namespace bench
