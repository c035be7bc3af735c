#include <algorithm>
#include <array>
#include <cmath>
#include <numbers>

#include "app/resim/resim.hpp"

namespace norvale::resim {
namespace {

// A pixel in 32-bit floating point with its colour multiplied by alpha, the
// form in which neighbours can be averaged without a transparent pixel's
// colour bleeding in.
using Sample = std::array<float, 4>;

float sinc(float x) {
    if (x == 0.0F) return 1.0F;
    const float a = std::numbers::pi_v<float> * x;
    return std::sin(a) / a;
}

// The filter's reach in source pixels at scale 1, and its weight at `x`.
float support_of(Filter filter) { return filter == Filter::triangle ? 1.0F : 3.0F; }
float weight_of(Filter filter, float x) {
    x = std::abs(x);
    if (filter == Filter::triangle) return std::max(0.0F, 1.0F - x);
    return x < 3.0F ? sinc(x) * sinc(x / 3.0F) : 0.0F;
}

// The source pixels one target pixel of an axis draws on, from `first` on,
// with their weights summing to 1.
struct Taps {
    std::uint32_t first = 0;
    std::vector<float> weights;
};

std::vector<Taps> taps_for(std::uint32_t source, std::uint32_t target, Filter filter) {
    const float ratio = static_cast<float>(source) / static_cast<float>(target);
    const float scale = std::max(ratio, 1.0F);
    const float support = support_of(filter) * scale;
    std::vector<Taps> all(target);
    for (std::uint32_t t = 0; t < target; ++t) {
        const float centre = (static_cast<float>(t) + 0.5F) * ratio;
        const auto first = static_cast<std::uint32_t>(std::max(0.0F, std::floor(centre - support)));
        const auto end = static_cast<std::uint32_t>(std::min(static_cast<float>(source), std::ceil(centre + support)));
        Taps& taps = all[t];
        taps.first = first;
        float sum = 0;
        for (std::uint32_t s = first; s < end; ++s) {
            const float w = weight_of(filter, (static_cast<float>(s) + 0.5F - centre) / scale);
            taps.weights.push_back(w);
            sum += w;
        }
        for (float& w : taps.weights) w /= sum;
    }
    return all;
}

// One separable pass into a width × height plane: along x when `along_x`,
// else along y; `at(x, y)` gives a source sample.
template <class At>
std::vector<Sample> resample_axis(const At& at, std::uint32_t width, std::uint32_t height,
                                  const std::vector<Taps>& taps, bool along_x) {
    std::vector<Sample> out(std::size_t{width} * height);
    for (std::uint32_t y = 0; y < height; ++y) {
        for (std::uint32_t x = 0; x < width; ++x) {
            const Taps& t = taps[along_x ? x : y];
            Sample sum{};
            for (std::size_t k = 0; k < t.weights.size(); ++k) {
                const auto s = static_cast<std::uint32_t>(t.first + k);
                const Sample sample = along_x ? at(s, y) : at(x, s);
                for (std::size_t c = 0; c < 4; ++c) sum[c] += sample[c] * t.weights[k];
            }
            out[std::size_t{y} * width + x] = sum;
        }
    }
    return out;
}

std::uint8_t to_channel(float value) { return static_cast<std::uint8_t>(std::clamp(std::round(value), 0.0F, 255.0F)); }

}  // namespace

Resim resize(const Resim& picture, std::uint32_t width, std::uint32_t height, Filter filter) {
    Resim out{.width = width, .height = height, .rgba = std::vector<std::uint8_t>(std::size_t{width} * height * 4)};
    if (picture.rgba.empty() || out.rgba.empty()) return out;

    const auto source = [&](std::uint32_t x, std::uint32_t y) {
        const std::uint8_t* p = &picture.rgba[(std::size_t{y} * picture.width + x) * 4];
        const float alpha = p[3] / 255.0F;
        return Sample{p[0] * alpha, p[1] * alpha, p[2] * alpha, static_cast<float>(p[3])};
    };
    const auto along_x = taps_for(picture.width, width, filter);
    const auto along_y = taps_for(picture.height, height, filter);
    // The axis that shrinks the intermediate plane more goes first.
    std::vector<Sample> done;
    if (std::uint64_t{width} * picture.height <= std::uint64_t{picture.width} * height) {
        const auto rows = resample_axis(source, width, picture.height, along_x, true);
        const auto row_at = [&](std::uint32_t x, std::uint32_t y) { return rows[std::size_t{y} * width + x]; };
        done = resample_axis(row_at, width, height, along_y, false);
    } else {
        const auto columns = resample_axis(source, picture.width, height, along_y, false);
        const auto column_at = [&](std::uint32_t x, std::uint32_t y) {
            return columns[std::size_t{y} * picture.width + x];
        };
        done = resample_axis(column_at, width, height, along_x, true);
    }

    for (std::size_t i = 0; i < done.size(); ++i) {
        const Sample& s = done[i];
        std::uint8_t* p = &out.rgba[i * 4];
        p[3] = to_channel(s[3]);
        if (p[3] == 0) continue;  // fully transparent: transparent black
        const float unmultiply = 255.0F / s[3];
        for (std::size_t c = 0; c < 3; ++c) p[c] = to_channel(s[c] * unmultiply);
    }
    return out;
}

void premultiply_alpha(Resim& picture) {
    for (std::size_t i = 0; i + 3 < picture.rgba.size(); i += 4) {
        const unsigned alpha = picture.rgba[i + 3];
        // Integer rounding to the nearest: an exact half cannot occur over 255.
        for (std::size_t c = 0; c < 3; ++c) {
            picture.rgba[i + c] = static_cast<std::uint8_t>((picture.rgba[i + c] * alpha + 127) / 255);
        }
    }
}

}  // namespace norvale::resim
