// The generated test inputs for python tests and benchmarks:
//   zun_sample_data text|binary|repetitive SIZE SEED   the bytes, on standard output
//   zun_sample_data --set FOLDER                       the shared set, one file a name
//   zun_sample_data --names                            the set's names, in its order
//   zun_sample_data --book FILE                        the long text for benchmarks
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "tests/sample_data.hpp"

namespace {

bool write(const std::string& path, const zun::sample::Bytes& b) {
    FILE* f = path == "-" ? stdout : std::fopen(path.c_str(), "wb");
    if (!f) return false;
    const bool ok = std::fwrite(b.data(), 1, b.size(), f) == b.size();
    return (f == stdout ? std::fflush(f) == 0 : std::fclose(f) == 0) && ok;
}

int usage() {
    std::fputs("usage: zun_sample_data text|binary|repetitive SIZE SEED\n"
               "       zun_sample_data --set FOLDER\n"
               "       zun_sample_data --names\n"
               "       zun_sample_data --book FILE\n",
               stderr);
    return 2;
}

}  // namespace

int main(int argc, char** argv) {
    using namespace zun::sample;
    if (argc == 3 && !std::strcmp(argv[1], "--set")) {
        for (const Named& n : k_set) {
            const std::string path = std::string(argv[2]) + "/" + n.name;
            if (!write(path, make(n))) return std::perror(path.c_str()), 1;
        }
        return 0;
    }
    if (argc == 2 && !std::strcmp(argv[1], "--names")) {
        for (const Named& n : k_set) std::puts(n.name);
        return 0;
    }
    if (argc == 3 && !std::strcmp(argv[1], "--book")) {
        return write(argv[2], make(k_book)) ? 0 : (std::perror(argv[2]), 1);
    }
    if (argc != 4) return usage();
    const std::string kind = argv[1];
    const Kind k = kind == "text" ? Kind::text : kind == "binary" ? Kind::binary : Kind::repetitive;
    if (kind != "text" && kind != "binary" && kind != "repetitive") return usage();
    return write("-", make(k, std::strtoull(argv[2], nullptr, 10), std::strtoull(argv[3], nullptr, 10))) ? 0 : 1;
}
