// Writes the page asset table: every file of the page's build folder as one
// Brotli stream, placed by the perfect hash, with the scripts' content
// hashes.
//
//   tarnelo-make-asset-table DIST_DIR OUTPUT.cpp
#include <sodium.h>

#include <brotli/encode.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <sstream>
#include <string>
#include <vector>

#include "shell/asset_table.h"

namespace fs = std::filesystem;
using tarnelo::shell::build_perfect_hash;

namespace {

struct File {
    std::string path;  // "/assets/x.js"
    std::string bytes;
    std::string compressed;
};

bool read_file(const fs::path& p, std::string& out) {
    std::ifstream in(p, std::ios::binary);
    if (!in) return false;
    std::ostringstream s;
    s << in.rdbuf();
    out = s.str();
    return true;
}

bool compress(const std::string& in, std::string& out) {
    std::size_t size = BrotliEncoderMaxCompressedSize(in.size());
    if (size == 0) size = in.size() + 1024;
    out.resize(size);
    if (!BrotliEncoderCompress(BROTLI_MAX_QUALITY, 22, BROTLI_MODE_GENERIC, in.size(),
                               reinterpret_cast<const std::uint8_t*>(in.data()), &size,
                               reinterpret_cast<std::uint8_t*>(out.data()))) {
        return false;
    }
    out.resize(size);
    return true;
}

std::string sha256_csp(const std::string& bytes) {
    unsigned char digest[crypto_hash_sha256_BYTES];
    crypto_hash_sha256(digest, reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size());
    char b64[sodium_base64_ENCODED_LEN(crypto_hash_sha256_BYTES, sodium_base64_VARIANT_ORIGINAL)];
    sodium_bin2base64(b64, sizeof b64, digest, sizeof digest, sodium_base64_VARIANT_ORIGINAL);
    return "'sha256-" + std::string(b64) + "'";
}

// A C++ string literal of arbitrary bytes, split over lines.
void write_literal(std::ostream& out, const std::string& bytes) {
    std::string line = "\"";
    for (unsigned char c : bytes) {
        if (c >= 0x20 && c < 0x7f && c != '"' && c != '\\' && c != '?') {
            line += static_cast<char>(c);
        } else {
            char esc[5];
            std::snprintf(esc, sizeof esc, "\\%03o", c);
            line += esc;
        }
        if (line.size() > 160) {
            out << line << "\"\n";
            line = "\"";
        }
    }
    out << line << "\"";
}

std::string lower(std::string s) {
    for (char& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return s;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 3) {
        std::cerr << "usage: tarnelo-make-asset-table DIST_DIR OUTPUT.cpp\n";
        return 2;
    }
    if (sodium_init() < 0) {
        std::cerr << "libsodium did not start\n";
        return 1;
    }
    const fs::path dist = argv[1];
    std::error_code ec;
    if (!fs::is_regular_file(dist / "index.html", ec)) {
        std::cerr << dist << " holds no index.html: build the page first\n";
        return 1;
    }
    std::vector<File> files;
    for (auto it = fs::recursive_directory_iterator(dist, ec); !ec && it != fs::recursive_directory_iterator();
         it.increment(ec)) {
        if (!it->is_regular_file()) continue;
        File f;
        f.path = "/" + fs::relative(it->path(), dist).generic_string();
        if (!read_file(it->path(), f.bytes)) {
            std::cerr << "cannot read " << it->path() << "\n";
            return 1;
        }
        if (!compress(f.bytes, f.compressed)) {
            std::cerr << "cannot compress " << it->path() << "\n";
            return 1;
        }
        files.push_back(std::move(f));
    }
    if (ec) {
        std::cerr << "cannot list " << dist << ": " << ec.message() << "\n";
        return 1;
    }
    std::sort(files.begin(), files.end(), [](const File& a, const File& b) { return a.path < b.path; });

    std::vector<std::string> paths;
    for (const File& f : files) paths.push_back(f.path);
    auto hash = build_perfect_hash(paths);
    if (!hash) {
        std::cerr << hash.error() << "\n";
        return 1;
    }
    std::vector<const File*> by_slot(files.size());
    for (std::size_t i = 0; i < files.size(); ++i) by_slot[hash->slot_of[i]] = &files[i];

    std::vector<const File*> scripts;
    for (const File& f : files) {
        if (f.path.ends_with(".js")) scripts.push_back(&f);
    }
    std::sort(scripts.begin(), scripts.end(),
              [](const File* a, const File* b) { return lower(a->path) < lower(b->path); });

    const fs::path output = argv[2];
    const fs::path temporary = output.string() + ".tmp";
    {
        std::ofstream out(temporary, std::ios::binary | std::ios::trunc);
        if (!out) {
            std::cerr << "cannot write " << temporary << "\n";
            return 1;
        }
        out << "// Generated from the page's build folder; do not edit.\n"
               "#include \"shell/asset_table.h\"\n\nnamespace tarnelo::shell {\n\nnamespace {\n\n";
        for (std::size_t i = 0; i < by_slot.size(); ++i) {
            out << "// " << by_slot[i]->path << " (" << by_slot[i]->bytes.size() << " bytes)\n";
            out << "constexpr char stream_" << i << "[] =\n";
            write_literal(out, by_slot[i]->compressed);
            out << ";\n\n";
        }
        out << "constexpr AssetEntry entries[] = {\n";
        for (std::size_t i = 0; i < by_slot.size(); ++i) {
            out << "    {";
            write_literal(out, by_slot[i]->path);
            out << ", {stream_" << i << ", " << by_slot[i]->compressed.size() << "}},\n";
        }
        out << "};\n\nconstexpr Displacement displacements[] = {\n";
        for (const auto& d : hash->displacements) out << "    {" << d.d1 << "u, " << d.d2 << "u},\n";
        out << "};\n\n";
        if (scripts.empty()) {
            out << "constexpr std::span<const CspHash> script_hashes{};\n";
        } else {
            out << "constexpr CspHash script_hashes[] = {\n";
            for (const File* f : scripts) {
                out << "    {CspHashKind::Script, \"" << sha256_csp(f->bytes) << "\"},\n";
            }
            out << "};\n";
        }
        out << "\n}  // namespace\n\n"
               "const FrontEndAssetTable& front_end_assets() {\n"
               "    static constexpr FrontEndAssetTable table{entries, "
            << hash->key
            << "ull, displacements, script_hashes};\n"
               "    return table;\n}\n\n}  // namespace tarnelo::shell\n";
        if (!out) {
            std::cerr << "cannot write " << temporary << "\n";
            return 1;
        }
    }
    fs::rename(temporary, output, ec);
    if (ec) {
        std::cerr << "cannot write " << output << ": " << ec.message() << "\n";
        return 1;
    }
    return 0;
}
