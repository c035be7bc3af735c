// The folders of our sources include each other in one direction only: a
// reader who opens a folder finds what it builds on below it, never a folder
// that builds on it in turn. A folder is a top-level folder, or core/<x> and
// app/<x> below those; tests/ folders are left out, since a test may reach
// anything it checks.
#include <algorithm>
#include <filesystem>
#include <fstream>
#include <map>
#include <optional>
#include <regex>
#include <set>
#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace {

namespace fs = std::filesystem;

// The folder a source path (relative to the root, as includes name it) belongs to.
std::string folder_of(const std::string& path) {
    const std::size_t first = path.find('/');
    if (first == std::string::npos) return "";
    const std::string top = path.substr(0, first);
    const std::size_t second = path.find('/', first + 1);
    if ((top == "core" || top == "app") && second != std::string::npos) return path.substr(0, second);
    return top;
}

// Folder to folder, each edge with the include lines that make it
// ("core/a/x.cpp -> core/b/y.hpp").
using FolderGraph = std::map<std::string, std::map<std::string, std::vector<std::string>>>;

// One cycle of `graph` as its folders in order (the edge from the last leads
// back to the first), or nothing when the graph has none. Folders are tried
// in name order, so the same tree always names the same cycle.
std::optional<std::vector<std::string>> find_cycle(const FolderGraph& graph) {
    enum class Mark { unseen, on_path, done };
    std::map<std::string, Mark> marks;
    std::vector<std::string> path;
    std::optional<std::vector<std::string>> cycle;
    const auto visit = [&](const auto& self, const std::string& folder) -> void {
        marks[folder] = Mark::on_path;
        path.push_back(folder);
        if (const auto edges = graph.find(folder); edges != graph.end()) {
            for (const auto& [next, lines] : edges->second) {
                if (cycle) return;
                if (marks[next] == Mark::on_path) {
                    cycle.emplace(std::find(path.begin(), path.end(), next), path.end());
                } else if (marks[next] == Mark::unseen) {
                    self(self, next);
                }
            }
        }
        path.pop_back();
        marks[folder] = Mark::done;
    };
    for (const auto& [folder, edges] : graph) {
        if (cycle) break;
        if (marks[folder] == Mark::unseen) visit(visit, folder);
    }
    return cycle;
}

// The cycle with the include lines of each of its edges, for a failure message.
std::string describe(const std::vector<std::string>& cycle, const FolderGraph& graph) {
    std::string text;
    for (std::size_t i = 0; i < cycle.size(); ++i) text += cycle[i] + " -> ";
    text += cycle.front();
    for (std::size_t i = 0; i < cycle.size(); ++i) {
        for (const auto& line : graph.at(cycle[i]).at(cycle[(i + 1) % cycle.size()])) text += "\n  " + line;
    }
    return text;
}

// The folder graph of the sources below `root`: every `#include "…"` line of
// a .cpp or .hpp file outside build and hidden folders and outside tests/.
FolderGraph read_folder_graph(const fs::path& root) {
    static const std::regex include_line(R"re(^\s*#\s*include\s*"([^"]+)")re");
    FolderGraph graph;
    for (auto it = fs::recursive_directory_iterator(root); it != fs::recursive_directory_iterator(); ++it) {
        const std::string name = it->path().filename().string();
        if (it->is_directory() && (name.starts_with("build") || name.starts_with(".") || name == "tests")) {
            it.disable_recursion_pending();
            continue;
        }
        const auto extension = it->path().extension();
        if (!it->is_regular_file() || (extension != ".cpp" && extension != ".hpp")) continue;
        const std::string source = fs::relative(it->path(), root).string();
        const std::string from = folder_of(source);
        std::ifstream in(it->path());
        for (std::string line; std::getline(in, line);) {
            if (line.find("include") == std::string::npos) continue;
            std::smatch match;
            if (!std::regex_search(line, match, include_line)) continue;
            const std::string to = folder_of(match[1].str());
            if (to.empty() || to == from) continue;
            graph[from][to].push_back(source + " -> " + match[1].str());
        }
    }
    return graph;
}

TEST(FolderGraph, FoldersAreNamedAsTheCheckCountsThem) {
    const std::pair<const char*, const char*> cases[] = {
        {"core/viewer/features.hpp", "core/viewer"},
        {"core/platform/linux/audio/pulse_audio.hpp", "core/platform"},
        {"app/shell/session_features.cpp", "app/shell"},
        {"app/main.cpp", "app"},
        {"core/loose.hpp", "core"},
        {"base/files.hpp", "base"},
        {"quic/tests/pair.hpp", "quic"},
        {"features.hpp", ""},
    };
    for (const auto& [path, folder] : cases) EXPECT_EQ(folder_of(path), folder) << path;
}

TEST(FolderGraph, ACycleIsFoundWithTheLinesThatCloseIt) {
    const auto edge = [](const char* line) { return std::vector<std::string>{line}; };
    const FolderGraph chain = {{"app", {{"core/viewer", edge("app/a.cpp -> core/viewer/v.hpp")}}},
                               {"core/viewer", {{"base", edge("core/viewer/v.hpp -> base/b.hpp")}}}};
    EXPECT_EQ(find_cycle(chain), std::nullopt);
    EXPECT_EQ(find_cycle({}), std::nullopt);

    // A tail into a loop of three: the loop alone is the cycle.
    const FolderGraph loop = {
        {"app", {{"core/files", edge("app/a.cpp -> core/files/f.hpp")}}},
        {"core/files", {{"core/viewer", edge("core/files/f.hpp -> core/viewer/v.hpp")}}},
        {"core/kuyruk", {{"core/files", edge("core/kuyruk/k.hpp -> core/files/r.hpp")}}},
        {"core/viewer",
         {{"base", edge("core/viewer/v.hpp -> base/b.hpp")},
          {"core/kuyruk", {"core/viewer/e.hpp -> core/kuyruk/t.hpp", "core/viewer/f.hpp -> core/kuyruk/t.hpp"}}}},
    };
    const auto cycle = find_cycle(loop);
    ASSERT_TRUE(cycle);
    EXPECT_EQ(*cycle, (std::vector<std::string>{"core/files", "core/viewer", "core/kuyruk"}));
    EXPECT_EQ(describe(*cycle, loop),
              "core/files -> core/viewer -> core/kuyruk -> core/files"
              "\n  core/files/f.hpp -> core/viewer/v.hpp"
              "\n  core/viewer/e.hpp -> core/kuyruk/t.hpp"
              "\n  core/viewer/f.hpp -> core/kuyruk/t.hpp"
              "\n  core/kuyruk/k.hpp -> core/files/r.hpp");

    const FolderGraph pair = {{"core/a", {{"core/b", edge("core/a/x.hpp -> core/b/y.hpp")}}},
                              {"core/b", {{"core/a", edge("core/b/y.cpp -> core/a/x.hpp")}}}};
    EXPECT_EQ(find_cycle(pair), (std::vector<std::string>{"core/a", "core/b"}));
}

TEST(FolderGraph, NoFolderOfOurSourcesIncludesItselfRoundAbout) {
    const FolderGraph graph = read_folder_graph(NORVALE_SOURCE_DIR);
    ASSERT_TRUE(graph.contains("core/viewer")) << "the sources were not found below " << NORVALE_SOURCE_DIR;
    if (const auto cycle = find_cycle(graph))
        ADD_FAILURE() << "folders include each other: " << describe(*cycle, graph);
}

}  // namespace
