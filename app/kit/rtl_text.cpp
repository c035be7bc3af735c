#include "app/kit/rtl_text.hpp"

#include <algorithm>
#include <array>
#include <cstdint>
#include <optional>

#include "base/text.hpp"
#include "core/dil/dil.hpp"

namespace norvale::kit {
namespace {

// A letter's presentation forms; a letter that joins only on its right
// (towards the letter before it) has no initial and no medial form.
struct Forms {
    char32_t letter;
    char32_t isolated;
    char32_t final_form;
    char32_t initial = 0;
    char32_t medial = 0;
    bool joins_both_sides() const { return initial != 0; }
};

// Arabic, and the letters Persian adds, with their forms in the
// presentation-form blocks.
constexpr Forms forms_table[] = {
    {0x0621, 0xFE80, 0xFE80},  // hamza: joins neither side; one form stands for it
    {0x0622, 0xFE81, 0xFE82},
    {0x0623, 0xFE83, 0xFE84},
    {0x0624, 0xFE85, 0xFE86},
    {0x0625, 0xFE87, 0xFE88},
    {0x0626, 0xFE89, 0xFE8A, 0xFE8B, 0xFE8C},
    {0x0627, 0xFE8D, 0xFE8E},
    {0x0628, 0xFE8F, 0xFE90, 0xFE91, 0xFE92},
    {0x0629, 0xFE93, 0xFE94},
    {0x062A, 0xFE95, 0xFE96, 0xFE97, 0xFE98},
    {0x062B, 0xFE99, 0xFE9A, 0xFE9B, 0xFE9C},
    {0x062C, 0xFE9D, 0xFE9E, 0xFE9F, 0xFEA0},
    {0x062D, 0xFEA1, 0xFEA2, 0xFEA3, 0xFEA4},
    {0x062E, 0xFEA5, 0xFEA6, 0xFEA7, 0xFEA8},
    {0x062F, 0xFEA9, 0xFEAA},
    {0x0630, 0xFEAB, 0xFEAC},
    {0x0631, 0xFEAD, 0xFEAE},
    {0x0632, 0xFEAF, 0xFEB0},
    {0x0633, 0xFEB1, 0xFEB2, 0xFEB3, 0xFEB4},
    {0x0634, 0xFEB5, 0xFEB6, 0xFEB7, 0xFEB8},
    {0x0635, 0xFEB9, 0xFEBA, 0xFEBB, 0xFEBC},
    {0x0636, 0xFEBD, 0xFEBE, 0xFEBF, 0xFEC0},
    {0x0637, 0xFEC1, 0xFEC2, 0xFEC3, 0xFEC4},
    {0x0638, 0xFEC5, 0xFEC6, 0xFEC7, 0xFEC8},
    {0x0639, 0xFEC9, 0xFECA, 0xFECB, 0xFECC},
    {0x063A, 0xFECD, 0xFECE, 0xFECF, 0xFED0},
    {0x0640, 0x0640, 0x0640, 0x0640, 0x0640},  // tatweel: joins both sides, one glyph
    {0x0641, 0xFED1, 0xFED2, 0xFED3, 0xFED4},
    {0x0642, 0xFED5, 0xFED6, 0xFED7, 0xFED8},
    {0x0643, 0xFED9, 0xFEDA, 0xFEDB, 0xFEDC},
    {0x0644, 0xFEDD, 0xFEDE, 0xFEDF, 0xFEE0},
    {0x0645, 0xFEE1, 0xFEE2, 0xFEE3, 0xFEE4},
    {0x0646, 0xFEE5, 0xFEE6, 0xFEE7, 0xFEE8},
    {0x0647, 0xFEE9, 0xFEEA, 0xFEEB, 0xFEEC},
    {0x0648, 0xFEED, 0xFEEE},
    {0x0649, 0xFEEF, 0xFEF0},
    {0x064A, 0xFEF1, 0xFEF2, 0xFEF3, 0xFEF4},
    {0x0671, 0xFB50, 0xFB51},
    {0x067E, 0xFB56, 0xFB57, 0xFB58, 0xFB59},
    {0x0686, 0xFB7A, 0xFB7B, 0xFB7C, 0xFB7D},
    {0x0698, 0xFB8A, 0xFB8B},
    {0x06A9, 0xFB8E, 0xFB8F, 0xFB90, 0xFB91},
    {0x06AF, 0xFB92, 0xFB93, 0xFB94, 0xFB95},
    {0x06BE, 0xFBAA, 0xFBAB, 0xFBAC, 0xFBAD},
    {0x06C0, 0xFBA4, 0xFBA5},
    {0x06C1, 0xFBA6, 0xFBA7, 0xFBA8, 0xFBA9},
    {0x06CC, 0xFBFC, 0xFBFD, 0xFBFE, 0xFBFF},
    {0x06D2, 0xFBAE, 0xFBAF},
    {0x06D3, 0xFBB0, 0xFBB1},
};

constexpr char32_t hamza = 0x0621;
constexpr char32_t lam = 0x0644;
constexpr char32_t zero_width_joiner = 0x200D;

const Forms* forms_of(char32_t c) {
    const auto* found =
        std::find_if(std::begin(forms_table), std::end(forms_table), [c](const Forms& f) { return f.letter == c; });
    return found == std::end(forms_table) ? nullptr : found;
}

// Marks sit on their letter and let the joining pass through them.
bool is_transparent(char32_t c) {
    return (c >= 0x0610 && c <= 0x061A) || (c >= 0x064B && c <= 0x065F) || c == 0x0670 ||
           (c >= 0x06D6 && c <= 0x06DC) || (c >= 0x06DF && c <= 0x06E4) || c == 0x06E7 || c == 0x06E8 ||
           (c >= 0x06EA && c <= 0x06ED);
}

// The isolated and final forms of lam joined with the alef that follows it.
std::optional<std::array<char32_t, 2>> lam_alef(char32_t alef) {
    switch (alef) {
        case 0x0622: return std::array<char32_t, 2>{0xFEF5, 0xFEF6};
        case 0x0623: return std::array<char32_t, 2>{0xFEF7, 0xFEF8};
        case 0x0625: return std::array<char32_t, 2>{0xFEF9, 0xFEFA};
        case 0x0627: return std::array<char32_t, 2>{0xFEFB, 0xFEFC};
        default: return std::nullopt;
    }
}

// Whether `c` reaches out to the letter after it / the letter before it.
bool joins_forward(char32_t c) {
    const Forms* f = forms_of(c);
    return c == zero_width_joiner || (f != nullptr && f->joins_both_sides());
}
bool joins_backward(char32_t c) {
    const Forms* f = forms_of(c);
    return c == zero_width_joiner || (f != nullptr && c != hamza);
}

// The next index at or after `i` that is not a mark; text.size() when none.
std::size_t next_base(std::u32string_view text, std::size_t i) {
    while (i < text.size() && is_transparent(text[i])) ++i;
    return i;
}

char32_t form_for(const Forms& f, bool after_joined, bool before_joined) {
    if (!f.joins_both_sides()) return after_joined ? f.final_form : f.isolated;
    if (after_joined && before_joined) return f.medial;
    if (after_joined) return f.final_form;
    if (before_joined) return f.initial;
    return f.isolated;
}

char32_t mirrored(char32_t c) {
    switch (c) {
        case '(': return ')';
        case ')': return '(';
        case '[': return ']';
        case ']': return '[';
        case '{': return '}';
        case '}': return '{';
        case '<': return '>';
        case '>': return '<';
        case U'«': return U'»';
        case U'»': return U'«';
        default: return c;
    }
}

}  // namespace

std::u32string shape_arabic(std::u32string_view text) {
    std::u32string shaped;
    shaped.reserve(text.size());
    bool previous_joins = false;  // the last base letter reaches out to this one
    for (std::size_t i = 0; i < text.size(); ++i) {
        const char32_t c = text[i];
        const Forms* f = forms_of(c);
        if (f == nullptr) {
            shaped.push_back(c);
            if (!is_transparent(c)) previous_joins = c == zero_width_joiner;
            continue;
        }
        const bool after_joined = previous_joins && joins_backward(c);
        const std::size_t next = next_base(text, i + 1);
        if (c == lam && next < text.size()) {
            if (const auto ligature = lam_alef(text[next])) {
                shaped.push_back((*ligature)[after_joined ? 1 : 0]);
                shaped.append(text.substr(i + 1, next - i - 1));  // marks between them
                i = next;
                previous_joins = false;  // the ligature ends in an alef
                continue;
            }
        }
        const bool before_joined = joins_forward(c) && next < text.size() && joins_backward(text[next]);
        shaped.push_back(form_for(*f, after_joined, before_joined));
        previous_joins = joins_forward(c);
    }
    return shaped;
}

std::string display_order(std::string_view line) {
    if (!dil::sagdan_sola_harfi_var(line)) return std::string(line);
    std::u32string code_points;
    for (std::size_t at = 0; at < line.size();) code_points.push_back(text::next_code_point(line, at));
    std::u32string shaped = shape_arabic(code_points);
    std::reverse(shaped.begin(), shaped.end());
    std::string out;
    out.reserve(line.size());
    for (const char32_t c : shaped) text::append_utf8(out, mirrored(c));
    return out;
}

}  // namespace norvale::kit
