// Rules about our own sources that the compiler does not enforce. g++ 12
// destroys a temporary with a non-trivial destructor twice when it stands in a
// full-expression that also holds a `co_await` (rt/README.md): a lambda that
// captures by value is such a temporary, and the server once freed its shared
// state that way. Such a lambda is named in a statement of its own first.
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace {

namespace fs = std::filesystem;

// The text with comments and the contents of string and character literals
// blanked, so that neither can look like code; line breaks stay.
std::string code_only(const std::string& text) {
    std::string out = text;
    for (std::size_t i = 0; i < out.size(); ++i) {
        if (out.compare(i, 2, "//") == 0) {
            while (i < out.size() && out[i] != '\n') out[i++] = ' ';
        } else if (out.compare(i, 2, "/*") == 0) {
            const std::size_t end = out.find("*/", i + 2);
            const std::size_t stop = end == std::string::npos ? out.size() : end + 2;
            for (; i < stop; ++i) {
                if (out[i] != '\n') out[i] = ' ';
            }
            --i;
        } else if (out.compare(i, 3, "R\"(") == 0) {
            const std::size_t end = out.find(")\"", i + 3);
            const std::size_t stop = end == std::string::npos ? out.size() : end + 2;
            for (i += 3; i + 2 < stop; ++i) {
                if (out[i] != '\n') out[i] = ' ';
            }
            ++i;
        } else if (out[i] == '"' ||
                   (out[i] == '\'' && (i == 0 || !std::isxdigit(static_cast<unsigned char>(out[i - 1]))))) {
            const char quote = out[i];
            for (++i; i < out.size() && out[i] != quote; ++i) {
                if (out[i] == '\\') out[i++] = ' ';
                if (i < out.size() && out[i] != '\n') out[i] = ' ';
            }
        }
    }
    return out;
}

// True when the capture list between `[` and `]` takes anything by value:
// `=`, `*this` or a name without `&` (captureless, `&` and `this` are fine).
bool captures_by_value(const std::string& captures) {
    std::stringstream entries(captures);
    std::string entry;
    while (std::getline(entries, entry, ',')) {
        const auto first = entry.find_first_not_of(" \t\n");
        if (first == std::string::npos) continue;
        const std::string item = entry.substr(first, entry.find_last_not_of(" \t\n") - first + 1);
        if (item[0] != '&' && item != "this") return true;
    }
    return false;
}

// Where a `[` opens a lambda rather than a subscript or an attribute: after
// something that cannot end an operand.
bool opens_lambda(const std::string& code, std::size_t bracket) {
    if (code.compare(bracket, 2, "[[") == 0 || (bracket > 0 && code[bracket - 1] == '[')) return false;
    std::size_t before = bracket;
    while (before > 0 && std::isspace(static_cast<unsigned char>(code[before - 1]))) --before;
    if (before == 0) return true;
    const char c = code[before - 1];
    if (c == '(' || c == ',' || c == '=' || c == '{' || c == '?' || c == ':' || c == '!' || c == '&' || c == '|') {
        return true;
    }
    return code.compare(before >= 9 ? before - 9 : 0, 9, "co_return") == 0 ||
           code.compare(before >= 8 ? before - 8 : 0, 8, "co_await") == 0;
}

// The line numbers of `co_await` expressions in `code` that hold a lambda
// capturing by value. The expression runs from the `co_await` to the `;` or
// the closing bracket that ends it.
std::vector<int> offending_lines(const std::string& code) {
    std::vector<int> lines;
    for (std::size_t at = code.find("co_await"); at != std::string::npos; at = code.find("co_await", at + 8)) {
        int depth = 0;
        for (std::size_t i = at + 8; i < code.size(); ++i) {
            const char c = code[i];
            if (c == '(' || c == '{') ++depth;
            if (c == ')' || c == '}') {
                if (--depth < 0) break;
            }
            if (c == ';' && depth == 0) break;
            if (c == '[' && opens_lambda(code, i)) {
                const std::size_t close = code.find(']', i);
                if (close == std::string::npos) break;
                if (captures_by_value(code.substr(i + 1, close - i - 1))) {
                    lines.push_back(
                        static_cast<int>(std::count(code.begin(), code.begin() + static_cast<long>(at), '\n')) + 1);
                    break;
                }
                i = close;
            } else if (c == '[') {
                // A subscript: skip to its end so its contents are not read as a lambda.
                const std::size_t close = code.find(']', i);
                if (close == std::string::npos) break;
                i = close;
            }
        }
    }
    return lines;
}

TEST(SourceRules, TheRuleFindsTheLambdasItIsAbout) {
    struct Case {
        const char* code;
        bool offends;
    };
    const Case cases[] = {
        {"co_await rt::run_blocking([state] { state->save(); });", true},
        {"auto x = co_await first_of(a(), [p = std::move(p)]() -> awaitable<void> { co_return; }());", true},
        {"co_await run([=] { return n; });", true},
        {"co_await run([*this] { return n; });", true},
        {"co_await run([&] { return n; });", false},
        {"co_await run([&x, this] { return x; });", false},
        {"co_await run([] { return 1; });", false},
        {"auto saving = run([state] { state->save(); }); co_await std::move(saving);", false},
        {"co_await send(buffer[index], \"[x] {\");", false},
        {"co_return co_await next(values[i]); auto f = [v] {};", false},
        {"if (co_await ready()) { auto f = [v] {}; }", false},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(!offending_lines(code_only(c.code)).empty(), c.offends) << c.code;
    }
}

TEST(SourceRules, NoCoAwaitExpressionHoldsALambdaThatCapturesByValue) {
    const fs::path root = NORVALE_SOURCE_DIR;
    std::vector<std::string> found;
    for (auto it = fs::recursive_directory_iterator(root); it != fs::recursive_directory_iterator(); ++it) {
        const auto name = it->path().filename().string();
        if (it->is_directory() && (name.starts_with("build") || name.starts_with("."))) {
            it.disable_recursion_pending();
            continue;
        }
        const auto extension = it->path().extension();
        if (!it->is_regular_file() || (extension != ".cpp" && extension != ".hpp")) continue;
        if (it->path().filename() == "source_rules_test.cpp") continue;
        std::ifstream in(it->path(), std::ios::binary);
        const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        for (const int line : offending_lines(code_only(text))) {
            found.push_back(fs::relative(it->path(), root).string() + ":" + std::to_string(line));
        }
    }
    std::string list;
    for (const auto& place : found) list += "\n  " + place;
    EXPECT_TRUE(found.empty()) << "name these lambdas in a statement of their own before the co_await:" << list;
}

}  // namespace
