/*
 * Builds a test catalogue as a JSON tree, and patches to go with it, by arithmetic on running
 * numbers. generateCatalogue() fills the lists and appends the matching texts to Localization;
 * generatePatches() relies on the order of those texts and reuses meditation() to continue the
 * numbering. The counts in two places must agree: meditation() takes its category, large category
 * and audio ids modulo 60, 12 and 20, and the loops in generateCatalogue() create just that many
 * records. medianMs() stands apart and serves the benchmarks' figures.
 */
#include "GeneratedCatalogue.h"

#include <algorithm>
#include <cstdio>
#include <vector>

namespace dz::bench {

namespace {
// Pads to five digits, so numbered("med-", 42) gives "med-00042"; a larger number simply gets
// longer. The buffer holds 31 characters, enough for the short prefixes used here.
std::string numbered(const char *prefix, int n)
{
    char buf[32];
    std::snprintf(buf, sizeof buf, "%s%05d", prefix, n);
    return buf;
}

// sentence() indexes this with % 16, so the number of words must stay 16.
const char *const kWords[] = {"breath", "calm", "morning", "ocean",   "quiet", "focus",    "letting", "go",
                              "gentle", "body", "scan",    "evening", "rest",  "kindness", "walk",    "light"};

// A linear congruential generator picks the words; unsigned arithmetic wraps, so overflow is well
// defined. The index comes from bits 16 to 19, because the low bits of such a generator repeat
// quickly. With 32-bit unsigned, seed 0 and two words give indexes 0 and 12, "breath rest".
std::string sentence(unsigned seed, int words)
{
    std::string out;
    for (int i = 0; i < words; ++i) {
        seed = seed * 1103515245u + 12345u;
        if (i)
            out += ' ';
        out += kWords[(seed >> 16) % 16];
    }
    return out;
}

nlohmann::json meditation(int i)
{
    const int categories = 60;
    const int c1 = i % categories;
    // If both formulas gave the same category, the second would move on by one, so the two ids
    // differ. For i = 1 they are 1 and 10.
    const int c2 = (i * 7 + 3) % categories == c1 ? (c1 + 1) % categories : (i * 7 + 3) % categories;
    nlohmann::json m = {{"id", numbered("med-", i)},
                        {"categories", {numbered("cat-", c1), numbered("cat-", c2)}},
                        {"categoriesOrder", {(i * 37) % 1000, (i * 91) % 1000}},
                        {"fileName", numbered("med-", i)},
                        {"background", numbered("bg-", i % 40) + ".jpg"},
                        {"largeCategory", numbered("large-", i % 12)},
                        {"largeCategoryOrder", (i * 13) % 500},
                        {"defaultBackgroundAudio", numbered("bkg-", i % 20)},
                        {"musicCategories", {i % 5 == 0 ? "SLEEP" : "FOCUS"}},
                        {"minutes", 5 + i % 40},
                        {"addedTimestamp", 1600000000LL + std::int64_t(i) * 3600}};
    if (i % 3 == 0) {
        m["secondLargeCategory"] = numbered("large-", (i + 5) % 12);
        m["secondLargeCategoryOrder"] = (i * 17) % 500;
    }
    return m;
}
} // namespace

nlohmann::json generateCatalogue(int meditations)
{
    nlohmann::json doc = {{"Meditations", nlohmann::json::array()},     {"Categories", nlohmann::json::array()},
                          {"LargeCategories", nlohmann::json::array()}, {"Backgrounds", nlohmann::json::array()},
                          {"Localization", nlohmann::json::array()},    {"MusicCategories", nlohmann::json::array()},
                          {"Notifications", nlohmann::json::array()}};
    // The reference stays valid while the other lists grow, since every key of doc already exists.
    auto &texts = doc["Localization"];
    for (int i = 0; i < meditations; ++i) {
        doc["Meditations"].push_back(meditation(i));
        // Meditation i has its name at index 2i of Localization and its description at 2i + 1.
        // These texts must come first, as generatePatches() addresses names by index.
        texts.push_back({{"id", "MED_NAME_" + numbered("med-", i)}, {"english", sentence(unsigned(i), 4)}});
        texts.push_back({{"id", "MED_DESC_" + numbered("med-", i)}, {"english", sentence(unsigned(i) * 31u, 24)}});
    }
    for (int c = 0; c < 60; ++c) {
        // 7 and 60 share no factor, so each order from 0 to 59 occurs once, but not in list order.
        doc["Categories"].push_back({{"id", numbered("cat-", c)}, {"order", (c * 7) % 60}, {"showOnHome", c % 4 == 0}});
        texts.push_back({{"id", "CAT_" + numbered("cat-", c)}, {"english", sentence(unsigned(c), 2)}});
    }
    for (int c = 0; c < 12; ++c) {
        doc["LargeCategories"].push_back(
            {{"id", numbered("large-", c)}, {"order", 12 - c}, {"fileName", numbered("tile-", c) + ".jpg"}});
        texts.push_back({{"id", "CAT_LARGE_" + numbered("large-", c)}, {"english", sentence(unsigned(c) + 7u, 2)}});
    }
    for (int b = 0; b < 20; ++b) {
        doc["Backgrounds"].push_back({{"id", numbered("bkg-", b)}, {"fileName", numbered("bkg-", b)}});
        texts.push_back({{"id", "BKG_NAME_" + numbered("bkg-", b)}, {"english", sentence(unsigned(b) + 3u, 2)}});
    }
    for (const char *id : {"SLEEP", "FOCUS"}) {
        doc["MusicCategories"].push_back({{"id", id}});
        texts.push_back({{"id", std::string("CAT_MUSIC_") + id}, {"english", id}});
    }
    for (int n = 0; n < 60; ++n)
        doc["Notifications"].push_back(
            {{"id", numbered("note-", n)}, {"description", sentence(unsigned(n) + 11u, 12)}});
    return doc;
}

nlohmann::json generatePatches(const nlohmann::json &catalogue, int count)
{
    nlohmann::json patches = nlohmann::json::array();
    // The catalogue must contain "Meditations": operator[] on a const tree cannot add a missing
    // key. New entries are numbered from this size, so their ids do not clash with existing ones.
    const int existing = int(catalogue["Meditations"].size());
    for (int p = 0; p < count; ++p) {
        nlohmann::json added = meditation(existing + p);
        // Patch 3 replaces /Localization/6/english, the name of med-00003, and "/-" appends the
        // new meditation to its list.
        nlohmann::json ops =
            nlohmann::json::array({{{"op", "replace"},
                                    {"path", "/Localization/" + std::to_string(p * 2) + "/english"},
                                    {"value", "Renamed " + std::to_string(p)}},
                                   {{"op", "add"}, {"path", "/Meditations/-"}, {"value", std::move(added)}}});
        // The versions form a chain: patch 0 leads from "1" to "2", and 100 patches end at "101".
        // The operations are stored as a string of JSON, so a reader has to parse them a second
        // time.
        patches.push_back({{"id", numbered("patch-", p)},
                           {"fromVersion", std::to_string(p + 1)},
                           {"toVersion", std::to_string(p + 2)},
                           {"patch", ops.dump()}});
    }
    return patches;
}

// Sorts its own copy, so the caller's order is kept. An even number of samples gives the upper of
// the two middle ones, and no samples give 0.
double medianMs(std::vector<double> samples)
{
    std::sort(samples.begin(), samples.end());
    return samples.empty() ? 0.0 : samples[samples.size() / 2];
}

} // namespace dz::bench
