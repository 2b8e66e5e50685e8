// Runs the corpus through parse_url and through Node's URL class and compares the results.
#include <gtest/gtest.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fstream>
#include <optional>
#include <nlohmann/json.hpp>
#include <sstream>
#include <string>
#include <vector>

#include "platform/url/url.hpp"
#include "api_getters.hpp"

// Passed to posix_spawn, so Node inherits this process's environment.
extern char** environ;

namespace {

using velmora::url::parse_url;
using velmora::url::Url;
using velmora::url::testing::printable;

// What Node reports for a URL it parses: the getters, and that it parsed.
nlohmann::json as_node_sees_it(const Url& url) {
    // Gives the same shape as Node's line for a URL it parsed. A failed parse is compared as
    // {"ok":false} instead.
    nlohmann::json getters = velmora::url::testing::api_getters(url);
    getters["ok"] = true;
    return getters;
}

struct Case {
    int line;
    std::string input;
    std::optional<nlohmann::json> ours;  // our href (null for failure) where Node is known to differ
};

// Turns each pair of hex digits into one byte, so the corpus can carry inputs that are not valid
// JSON text. A trailing odd digit is dropped, and a non-hex pair makes stoi throw.
std::string from_hex(const std::string& hex) {
    std::string out;
    for (std::size_t i = 0; i + 1 < hex.size(); i += 2) out += static_cast<char>(std::stoi(hex.substr(i, 2), nullptr, 16));
    return out;
}

// One JSON value per line. Blank lines and lines starting with "#" are skipped, but numbering
// still counts them, so messages match the file. A string is the input itself. An object with
// "hex" gives raw bytes. Any other object gives an input and our expected href, or null for a
// failure.
std::vector<Case> read_corpus() {
    std::ifstream file(URL_CORPUS);
    std::vector<Case> cases;
    std::string line;
    for (int number = 1; std::getline(file, line); ++number) {
        if (line.empty() || line[0] == '#') continue;
        auto entry = nlohmann::json::parse(line);
        if (entry.is_string())
            cases.push_back({number, entry.get<std::string>(), std::nullopt});
        else if (entry.contains("hex"))
            cases.push_back({number, from_hex(entry.at("hex")), std::nullopt});
        else
            cases.push_back({number, entry.at("input"), entry.at("ours")});
    }
    return cases;
}

// Returns Node's whole stdout. A failed pipe or spawn, or an abnormal or non-zero exit, gives an
// empty string, which the size check later reports.
std::string run_node() {
    int out[2];
    if (pipe(out) != 0) return {};
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, out[1], STDOUT_FILENO);
    // The child keeps only the write end as stdout. The parent closes its write end before
    // reading, so read sees end of file once Node exits.
    posix_spawn_file_actions_addclose(&actions, out[0]);
    const char* argv[] = {URL_NODE, URL_NODE_SCRIPT, URL_CORPUS, nullptr};
    pid_t pid;
    int rc = posix_spawn(&pid, URL_NODE, &actions, nullptr, const_cast<char**>(argv), environ);
    posix_spawn_file_actions_destroy(&actions);
    close(out[1]);
    std::string text;
    if (rc == 0) {
        char buffer[65536];
        ssize_t n;
        while ((n = read(out[0], buffer, sizeof buffer)) > 0) text.append(buffer, static_cast<std::size_t>(n));
        // Waiting only after reading to end of file means a full pipe cannot leave Node blocked
        // while this process waits.
        int status = 0;
        waitpid(pid, &status, 0);
        if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) text.clear();
    }
    close(out[0]);
    return text;
}

class NodeComparison : public testing::Test {
protected:
    static void SetUpTestSuite() {
        // Loaded once per suite. Node must print one JSON line per corpus case in the same order,
        // because results are matched by index.
        cases_ = new std::vector<Case>(read_corpus());
        std::istringstream lines(run_node());
        results_ = new std::vector<nlohmann::json>();
        std::string line;
        while (std::getline(lines, line)) results_->push_back(nlohmann::json::parse(line));
    }
    static void TearDownTestSuite() {
        delete cases_;
        delete results_;
    }
    static std::vector<Case>* cases_;
    static std::vector<nlohmann::json>* results_;
};

std::vector<Case>* NodeComparison::cases_ = nullptr;
std::vector<nlohmann::json>* NodeComparison::results_ = nullptr;

TEST_F(NodeComparison, EveryComponentAgreesWithNode) {
    // Needing at least 500 cases keeps an empty or truncated corpus from passing.
    ASSERT_GE(cases_->size(), 500u);
    ASSERT_EQ(results_->size(), cases_->size()) << "node produced no result for every input";
    int failures = 0;
    for (std::size_t i = 0; i < cases_->size(); ++i) {
        const Case& c = (*cases_)[i];
        const nlohmann::json& expected = (*results_)[i];
        auto parsed = parse_url(c.input);
        // For known differences only our href, or null on failure, is checked. Node's line at this
        // index is simply skipped.
        if (c.ours) {
            nlohmann::json href = parsed ? nlohmann::json(parsed->href()) : nlohmann::json(nullptr);
            EXPECT_EQ(href, *c.ours) << "corpus line " << c.line << ": " << printable(c.input);
            continue;
        }
        nlohmann::json actual = parsed ? as_node_sees_it(*parsed) : nlohmann::json{{"ok", false}};
        if (actual != expected) {
            ++failures;
            ADD_FAILURE() << "corpus line " << c.line << ": " << printable(c.input) << "\n  node: " << expected.dump()
                          << "\n  ours: " << actual.dump()
                          << (parsed ? "" : "\n  error: " + parsed.error().text());
        }
    }
    EXPECT_EQ(failures, 0);
}

// Parsing our own href again must succeed and give the same href and an equal record.
TEST_F(NodeComparison, ParsingTheHrefAgainGivesTheSameUrl) {
    for (const Case& c : *cases_) {
        auto first = parse_url(c.input);
        if (!first) continue;
        auto second = parse_url(first->href());
        ASSERT_TRUE(second) << "corpus line " << c.line << ": " << first->href() << ": " << second.error().text();
        EXPECT_EQ(second->href(), first->href()) << "corpus line " << c.line;
        EXPECT_EQ(*second, *first) << "corpus line " << c.line << ": " << first->href();
    }
}

}  // namespace
