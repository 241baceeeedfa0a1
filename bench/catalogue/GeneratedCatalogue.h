#pragma once
#include <nlohmann/json.hpp>
#include <string>

namespace dz::bench {

// A catalogue of `meditations` entries (two categories each, a text for every
// key), deterministic so that runs compare. 10 000 entries give about 6 MB.
nlohmann::json generateCatalogue(int meditations = 10000);

// `count` patches, each a replace of a text and an add of a meditation, as the
// server would send them one version after the other.
nlohmann::json generatePatches(const nlohmann::json &catalogue, int count = 100);

// Median of the samples, in milliseconds.
double medianMs(std::vector<double> samples);

} // namespace dz::bench
