// scriptc [-C DIR] NAME...: loads each front-end script as the game does
// (names as the game gives them, "Scripts\ruins.txt", looked up under DIR
// without regard to case or separator) and prints what would go wrong when
// it runs. Exits 1 when any script has a fault.
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <strings.h>

#include "fixtures/script_writer.h"

namespace {

namespace fs = std::filesystem;

// The file under root named by the game's path, matching each part without regard to case.
bool readGameFile(const fs::path& root, const std::string& name, std::string* text) {
    fs::path at = root;
    std::string part;
    std::stringstream parts(name);
    while (std::getline(parts, part, '/')) {
        std::stringstream pieces(part);
        std::string piece;
        while (std::getline(pieces, piece, '\\')) {
            if (piece.empty()) continue;
            std::error_code ec;
            bool found = false;
            for (const fs::directory_entry& e : fs::directory_iterator(at, ec))
                if (!strcasecmp(e.path().filename().string().c_str(), piece.c_str())) {
                    at = e.path();
                    found = true;
                    break;
                }
            if (!found) return false;
        }
    }
    std::ifstream in(at, std::ios::binary);
    if (!in) return false;
    std::ostringstream s;
    s << in.rdbuf();
    *text = s.str();
    return true;
}

}  // namespace

int main(int argc, char** argv) {
    fs::path root = ".";
    int first = 1;
    if (argc > 2 && std::string(argv[1]) == "-C") {
        root = argv[2];
        first = 3;
    }
    if (first >= argc) {
        std::fprintf(stderr, "usage: scriptc [-C DIR] NAME...\n");
        return 2;
    }
    int faults = 0;
    for (int i = first; i < argc; i++) {
        const std::vector<std::string> errors =
            fixtures::checkScript(argv[i], [&](const std::string& n, std::string* t) { return readGameFile(root, n, t); });
        for (const std::string& e : errors) std::fprintf(stderr, "%s: %s\n", argv[i], e.c_str());
        faults += static_cast<int>(errors.size());
    }
    return faults ? 1 : 0;
}
