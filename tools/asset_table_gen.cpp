// Build-time generator of the embedded asset table: brotli streams of the given files in a
// perfect-hash table keyed by their paths, written out as a C++ source.
//   asset_table_gen OUTPUT.cpp /path/in/store=FILE...
#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <numeric>
#include <optional>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include <brotli/encode.h>

#include "context/perfect_hash.hpp"

namespace {

using velmora::context::phf_displace;
using velmora::context::phf_hash;
using velmora::context::PhfHashes;

struct Asset {
    std::string path;
    std::vector<std::uint8_t> compressed;
};

struct Table {
    std::uint64_t key = 0;
    std::vector<std::pair<std::uint32_t, std::uint32_t>> displacements;
    std::vector<std::size_t> order;  // entry slot -> index of the asset
};

std::optional<std::vector<std::uint8_t>> read_file(const std::string& file) {
    std::ifstream in(file, std::ios::binary);
    if (!in) return std::nullopt;
    return std::vector<std::uint8_t>(std::istreambuf_iterator<char>(in), {});
}

std::optional<std::vector<std::uint8_t>> compress(const std::vector<std::uint8_t>& data) {
    std::vector<std::uint8_t> out(BrotliEncoderMaxCompressedSize(data.size()) + 16);
    std::size_t size = out.size();
    if (!BrotliEncoderCompress(BROTLI_MAX_QUALITY, BROTLI_DEFAULT_WINDOW, BROTLI_MODE_TEXT, data.size(), data.data(),
                               &size, out.data()))
        return std::nullopt;
    out.resize(size);
    return out;
}

// Deterministic key candidates, so the same inputs always give the same table.
struct SplitMix {
    std::uint64_t state = 0x5eed'7e1a'b1e5'0001ULL;
    std::uint64_t next() {
        std::uint64_t z = (state += 0x9e3779b97f4a7c15ULL);
        z = (z ^ (z >> 30)) * 0xbf58476d1ce4e5b9ULL;
        z = (z ^ (z >> 27)) * 0x94d049bb133111ebULL;
        return z ^ (z >> 31);
    }
};

// Hash, displace and compress: buckets of about five keys, largest bucket placed first.
std::optional<Table> try_build(const std::vector<std::string>& paths, std::uint64_t key) {
    Table table;
    table.key = key;
    if (paths.empty()) return table;
    const std::size_t n = paths.size();
    const std::size_t bucket_count = (n + 4) / 5;
    std::vector<PhfHashes> hashes;
    for (const auto& p : paths) hashes.push_back(phf_hash(p, key));

    std::vector<std::vector<std::size_t>> buckets(bucket_count);
    for (std::size_t i = 0; i < n; ++i) buckets[hashes[i].g % bucket_count].push_back(i);
    std::vector<std::size_t> bucket_order(bucket_count);
    std::iota(bucket_order.begin(), bucket_order.end(), 0);
    std::stable_sort(bucket_order.begin(), bucket_order.end(),
                     [&](std::size_t a, std::size_t b) { return buckets[a].size() > buckets[b].size(); });

    table.displacements.assign(bucket_count, {0, 0});
    std::vector<std::optional<std::size_t>> slots(n);
    for (std::size_t b : bucket_order) {
        bool placed = false;
        for (std::uint32_t d1 = 0; d1 < n && !placed; ++d1) {
            for (std::uint32_t d2 = 0; d2 < n && !placed; ++d2) {
                std::set<std::size_t> taken;
                bool ok = true;
                for (std::size_t i : buckets[b]) {
                    const std::size_t slot = phf_displace(hashes[i].f1, hashes[i].f2, d1, d2) % n;
                    if (slots[slot] || !taken.insert(slot).second) { ok = false; break; }
                }
                if (!ok) continue;
                for (std::size_t i : buckets[b]) slots[phf_displace(hashes[i].f1, hashes[i].f2, d1, d2) % n] = i;
                table.displacements[b] = {d1, d2};
                placed = true;
            }
        }
        if (!placed) return std::nullopt;
    }
    for (const auto& slot : slots) table.order.push_back(*slot);
    return table;
}

std::string cxx_string(const std::string& text) {
    std::ostringstream out;
    out << "std::string_view(\"";
    for (unsigned char c : text) {
        if (c >= 0x20 && c < 0x7f && c != '"' && c != '\\' && c != '?') out << c;
        else { char buf[8]; std::snprintf(buf, sizeof buf, "\\%03o", c); out << buf; }
    }
    out << "\", " << text.size() << ")";
    return out.str();
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 2) {
        std::fprintf(stderr, "usage: %s OUTPUT.cpp /path=FILE...\n", argv[0]);
        return 2;
    }
    std::vector<Asset> assets;
    for (int i = 2; i < argc; ++i) {
        const std::string arg = argv[i];
        const auto eq = arg.find('=');
        if (eq == std::string::npos || arg.empty() || arg[0] != '/') {
            std::fprintf(stderr, "asset_table_gen: expected /path=FILE, got %s\n", arg.c_str());
            return 2;
        }
        auto data = read_file(arg.substr(eq + 1));
        if (!data) {
            std::fprintf(stderr, "asset_table_gen: cannot read %s\n", arg.substr(eq + 1).c_str());
            return 1;
        }
        auto compressed = compress(*data);
        if (!compressed) {
            std::fprintf(stderr, "asset_table_gen: brotli failed for %s\n", arg.c_str());
            return 1;
        }
        assets.push_back({arg.substr(0, eq), std::move(*compressed)});
    }
    std::vector<std::string> paths;
    for (const auto& a : assets) paths.push_back(a.path);
    if (std::set<std::string>(paths.begin(), paths.end()).size() != paths.size()) {
        std::fprintf(stderr, "asset_table_gen: duplicate path\n");
        return 1;
    }

    SplitMix keys;
    std::optional<Table> table;
    for (int attempt = 0; attempt < 1000 && !table; ++attempt) table = try_build(paths, keys.next());
    if (!table) {
        std::fprintf(stderr, "asset_table_gen: no perfect hash found\n");
        return 1;
    }

    std::ostringstream out;
    out << "// Generated by tools/asset_table_gen from dist/; do not edit.\n"
           "#include \"context/app_context.hpp\"\n\nnamespace velmora::context {\n\nnamespace {\n\n";
    for (std::size_t i = 0; i < assets.size(); ++i) {
        out << "constexpr std::uint8_t asset_" << i << "[] = {";
        for (std::size_t j = 0; j < assets[i].compressed.size(); ++j)
            out << (j % 16 == 0 ? "\n    " : " ") << unsigned(assets[i].compressed[j]) << ",";
        out << "\n};\n";
    }
    if (!assets.empty()) {
        out << "\nconstexpr AssetEntry asset_entries[] = {\n";
        for (std::size_t slot : table->order)
            out << "    {" << cxx_string(assets[slot].path) << ", asset_" << slot << "},\n";
        out << "};\n\nconstexpr DisplacementPair asset_displacements[] = {\n";
        for (auto [d1, d2] : table->displacements) out << "    {" << d1 << "u, " << d2 << "u},\n";
        out << "};\n";
    }
    const char* entries = assets.empty() ? "{}" : "asset_entries";
    const char* displacements = assets.empty() ? "{}" : "asset_displacements";
    out << "\nconstexpr std::uint64_t table_key = " << table->key << "ULL;\n\n}  // namespace\n\n"
        << "AssetStore embedded_asset_store() {\n"
        << "    return AssetStore{\n"
        << "        .entries = {" << displacements << ", " << entries << ", table_key},\n"
        << "        .globalHashes = {},\n"
        << "        .pageHashes = {{}, {}, table_key},\n"
        << "    };\n}\n\n}  // namespace velmora::context\n";

    const std::string text = out.str();
    const std::string output = argv[1];
    std::ofstream file(output + ".tmp", std::ios::binary);
    file << text;
    file.close();
    if (!file || std::rename((output + ".tmp").c_str(), output.c_str()) != 0) {
        std::fprintf(stderr, "asset_table_gen: cannot write %s\n", output.c_str());
        return 1;
    }
    return 0;
}
