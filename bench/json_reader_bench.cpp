// Prints how long the strict reader takes on a large synthetic asset index, against
// nlohmann-json's own parser on the same text as the baseline measured in the same run.
#include <chrono>
#include <cstdio>
#include <string>

#include <nlohmann/json.hpp>

#include "mojang/manifest.h"
#include "platform/json/reader.h"

namespace {

std::string synthetic_asset_index(int objects) {
    std::string text = "{\"objects\":{";
    for (int i = 0; i < objects; ++i) {
        if (i) text += ",\n";
        char hash[41];
        // The unsigned product wraps at 32 bits, and because the multiplier is odd, different
        // indexes give different hashes. The digits are padded to 40: index 1 gives 32 zeros and
        // then 9e3779b1. The buffer's 41st byte is for the terminator.
        std::snprintf(hash, sizeof hash, "%040x", i * 2654435761u);
        text += "\"minecraft/sounds/entity/sample_" + std::to_string(i) + ".ogg\":{\"hash\":\"" + hash +
                "\",\"size\":" + std::to_string(1000 + i) + "}";
    }
    return text + "}}";
}

// Keeps the fastest of five rounds, since other load on the machine can only add time.
template <typename F>
double best_ms(F&& run) {
    double best = 1e300;
    for (int round = 0; round < 5; ++round) {
        const auto start = std::chrono::steady_clock::now();
        run();
        const std::chrono::duration<double, std::milli> took = std::chrono::steady_clock::now() - start;
        if (took.count() < best) best = took.count();
    }
    return best;
}

}  // namespace

int main() {
    const std::string text = synthetic_asset_index(100000);
    std::printf("document: %.1f MiB, 100000 asset objects\n", text.size() / 1048576.0);
    // Each lambda also destroys its result before returning, so all three figures include freeing
    // the parsed data as well as building it.
    const double baseline = best_ms([&] { auto value = nlohmann::json::parse(text); (void)value; });
    const double strict = best_ms([&] { (void)tw::json::parse(text); });
    const double records = best_ms([&] { (void)tw::mojang::parse_asset_index(text); });
    std::printf("nlohmann::json::parse (baseline): %8.1f ms\n", baseline);
    std::printf("tw::json::parse (strict document): %8.1f ms  (%.2fx baseline)\n", strict, strict / baseline);
    std::printf("parse_asset_index (document+records): %8.1f ms  (%.2fx baseline)\n", records, records / baseline);
}
