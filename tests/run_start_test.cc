// The start of a run: a service that cannot be reached stops it before the
// login prompt, whether someone is at the keyboard or not, within a few
// seconds, with one line per service and the earlier files untouched; an
// unattended login rides out a gateway's hiccup; the small set-up mistakes
// each get their line.
#include <chrono>
#include <filesystem>
#include <fstream>
#include <map>

#include <gtest/gtest.h>

#include "platform/json/json_file.h"
#include "program_runner.h"
#include "pty_session.h"
#include "study_server_fixture.h"

namespace {

namespace fs = std::filesystem;
using ov::Json;

// Goes both to the study server and to each run folder, so that the two sides agree on the login.
const char* kRunStartPassword = "throwaway-setup-test";

// Runs the program once per case against one shared server, then checks the exit status, the
// elapsed time, the line for each service, the earlier file and the server's own record of
// requests.
TEST(E2eSetupBeforeWork, UnreachableServicesStopTheRunBeforeTheLogin) {
  ov::test::StudyServerOptions options;
  options.password = kRunStartPassword;
  ov::test::StudyServer server(ov::test::fresh_folder("setup_server"), options);
  // An authority of its own, which signed nothing the services show.
  auto stranger = ov::test::fresh_folder("setup_stranger_ca");
  // The second case hands this authority's certificate to the program as its CA bundle, so the
  // certificates of all three services fail verification although the services are up.
  ov::test::make_test_ca(stranger);

  // One run: extra arguments and environment, the lines the output must hold, and a reason that
  // each of those lines must contain.
  struct Case {
    std::vector<std::string> args;
    std::map<std::string, std::string> env;
    std::vector<std::string> lines;  // each line's start
    std::string reason;
  };
  // The first case breaks one address only, with a loopback port where nothing is expected to
  // listen, so a single line is looked for. The second breaks trust in all services at once and
  // looks for three lines, one per service.
  const Case cases[] = {
      {{"--no-input"},
       {{"OV_GDD_URL", "https://127.0.0.1:1"}},
       {"✗ Setting GDD_URL \"https://127.0.0.1:1\" cannot be reached: Couldn't connect to server"},
       "(from environment variable OV_GDD_URL)"},
      {{},
       {{"OV_CA_BUNDLE", (stranger / "ca.crt").string()}},
       {"✗ Setting IAM_URL \"" + server.address("iam") + "\" cannot be reached: ",
        "✗ Setting RC_URL \"" + server.address("rc") + "\" cannot be reached: ",
        "✗ Setting GDD_URL \"" + server.address("gdd") + "\" cannot be reached: "},
       "SSL certificate problem"},
  };
  for (const auto& c : cases) {
    std::string label = ::testing::PrintToString(c.env);
    auto dir = ov::test::prepare_run_folder("setup_unreachable", server, kRunStartPassword);
    // Compared as text at the end, so a rewrite with the same JSON but other spacing would also be
    // noticed.
    const std::string earlier = "[\n    {\"earlier\": \"run\"}\n]";
    std::ofstream(dir / "orvanel_inclusions.json") << earlier;
    std::vector<std::string> args = {OV_PROGRAM};
    args.insert(args.end(), c.args.begin(), c.args.end());
    // The server outlives each case; emptying its record makes the last check speak of this run
    // alone.
    server.clear_requests();
    auto started = std::chrono::steady_clock::now();
    // The line ends on standard input give a run that did reach its prompts something to read, so
    // it would show "login :" and fail the check below.
    auto result = ov::test::run_program(args, dir, "\n\n\n", c.env, 30);
    EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(15)) << label;
    EXPECT_EQ(result.exit_code, 1) << label << "\n" << result.out;
    for (const auto& start : c.lines) {
      auto at = result.out.find(start);
      ASSERT_NE(at, std::string::npos) << start << "\n" << result.out;
      // Cuts out the one line that begins at the match, so the reason has to stand on that line
      // and not elsewhere in the output. Should the line end be missing, find gives npos and
      // substr simply stops at the end of the text.
      std::string line = result.out.substr(at, result.out.find('\n', at) - at);
      EXPECT_NE(line.find(c.reason), std::string::npos) << line;
    }
    EXPECT_NE(result.out.find("cannot be reached, listed above"), std::string::npos) << result.out;
    EXPECT_EQ(result.out.find("login :"), std::string::npos) << label << "\n" << result.out;
    EXPECT_EQ(ov::read_text_file(dir / "orvanel_inclusions.json"), earlier) << label;
    EXPECT_TRUE(server.requests().empty()) << "the checks send no request: " << server.requests().dump();
  }
}

// Each case is one run with its own arguments, environment and typed input; the expected status
// varies, because an ignored empty variable still lets the run finish with 0 while a refused
// setting ends it with 1.
TEST(E2eSetupBeforeWork, SmallSetUpMistakesEachGetAClearLine) {
  ov::test::StudyServerOptions options;
  options.password = kRunStartPassword;
  ov::test::StudyServer server(ov::test::fresh_folder("setup_gaps_server"), options);
  // `lines` must appear in the output and `absent` must not; the second list shows how far the run
  // got, or that another message did not take the place of the expected one.
  struct Case {
    const char* label;
    std::vector<std::string> args;
    std::map<std::string, std::string> env;
    std::string input;
    int status;
    std::vector<std::string> lines;  // in the output
    std::vector<std::string> absent;
  };
  // In the last case the input "\n\n500\n" answers three prompts in turn: two empty lines accept
  // the login and password as offered, and 500 goes to the thread count.
  const Case cases[] = {
      {"two modes", {"--check-only", "--excel-only"}, {}, "\n", 1,
       {"Le script s'est arrêté à cause d'une erreur : --check-only and --excel-only cannot be given together: give "
        "the one mode to run"},
       {"CHECK ONLY MODE"}},
      {"a path in an address", {"--no-input"}, {{"OV_RC_URL", server.address("rc") + "/api"}}, "", 1,
       {"✗ Setting RC_URL \"" + server.address("rc") + "/api\" has a path (\"/api\"): give the service's base "
        "address only, like https://host or https://host:port (from environment variable OV_RC_URL)"},
       {"login :"}},
      // The file's bundle stands: the services are reached and the run logs in.
      {"an empty bundle variable", {"--no-input"}, {{"OV_CA_BUNDLE", ""}}, "", 0,
       {"⚠ Environment variable OV_CA_BUNDLE is set but empty: it is ignored", "Login Success"},
       {"cannot be reached"}},
      {"--on-critical with a blank", {"--check-only", "--on-critical", "write", "--no-input"}, {}, "", 2,
       {"═══ CHECK ONLY MODE ═══"},
       {"Unknown argument", "--on-critical takes"}},
      {"a thread count out of range", {}, {}, "\n\n500\n", 1, {"⚠ Number of threads: a whole number from 1 to 40"},
       {"Login Error"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    auto dir = ov::test::prepare_run_folder("setup_gaps", server, kRunStartPassword);
    std::vector<std::string> args = {OV_PROGRAM};
    args.insert(args.end(), c.args.begin(), c.args.end());
    auto result = ov::test::run_program(args, dir, c.input, c.env, 60);
    EXPECT_EQ(result.exit_code, c.status) << result.out;
    // The added line end makes each expected text reach the end of its line, so extra words after
    // it would fail; the absent texts are searched for without one, anywhere in the output.
    for (const auto& line : c.lines) EXPECT_NE(result.out.find(line + "\n"), std::string::npos) << line << "\n" << result.out;
    for (const auto& text : c.absent) EXPECT_EQ(result.out.find(text), std::string::npos) << text << "\n" << result.out;
  }
}

// On a terminal the thread-count prompt is edited in place: a refused count
// gets the line that says what is taken, and the prompt comes back.
TEST(E2eSetupBeforeWork, ARefusedThreadCountSaysTheRangeOnATerminal) {
  ov::test::StudyServerOptions options;
  options.password = kRunStartPassword;
  ov::test::StudyServer server(ov::test::fresh_folder("threads_pty_server"), options);
  auto dir = ov::test::prepare_run_folder("threads_pty", server, kRunStartPassword);
  ov::test::PtySession session({OV_PROGRAM}, dir, 80, 24);
  // Enter alone accepts the value offered at each prompt. Each key waits for its prompt, so it is
  // not sent before the program is ready to read it.
  for (const char* prompt : {"login :", "password :"}) {
    ASSERT_TRUE(session.wait_for(prompt, 30)) << prompt << "\n" << session.output();
    session.type("\r");
  }
  ASSERT_TRUE(session.wait_for("Number of threads :", 30)) << session.output();
  // Marks the end of what has been read so far. Without it the later wait for "Number of threads
  // :" would be met at once by the first prompt.
  std::size_t from = session.output().size();
  // Two DEL bytes remove the two digits. The literal is split because a hex escape takes in every
  // hex digit that follows, so "\x7f500" would be read as one oversized character.
  session.type("\x7f\x7f" "500\r");  // the pre-filled 12 rubbed out
  EXPECT_TRUE(session.wait_for("⚠ Number of threads: a whole number from 1 to 40", 10, from)) << session.output();
  EXPECT_TRUE(session.wait_for("Number of threads :", 10, from)) << session.output();
  session.type("\x03");
  ASSERT_TRUE(session.wait_for("Press Enter to exit...", 10, from)) << session.output();
  session.type("\r");
  // 130 is 128 + 2, the number of SIGINT. wait_exit gives the same value whether the program exits
  // with 130 itself or dies of the signal.
  EXPECT_EQ(session.wait_exit(10), 130);
  EXPECT_TRUE(session.terminal_in_normal_mode());
}

TEST(E2eUnattendedLogin, AGatewayHiccupAtTheLoginIsTriedAgain) {
  ov::test::StudyServerOptions options;
  options.password = kRunStartPassword;
  ov::test::StudyServer server(ov::test::fresh_folder("login_hiccup_server"), options);
  // The rule answers a single request to the login service with 503, so the first try fails and
  // the second meets a working service.
  server.control(Json::parse(R"({"rules": [{"service": "iam", "status": 503, "count": 1}]})"));
  auto dir = ov::test::prepare_run_folder("login_hiccup", server, kRunStartPassword);
  auto result = ov::test::run_program({OV_PROGRAM, "--no-input"}, dir, "", {}, 60);
  EXPECT_EQ(result.exit_code, 0) << result.out;
  EXPECT_NE(result.out.find("⚠ Login try 1 of 5 failed on a passing fault; trying again in 1s"), std::string::npos)
      << result.out;
  // The log must carry the cause, status and address included, besides the retry notice that the
  // output also shows.
  std::string log = ov::read_text_file(dir / "dashboard.log");
  EXPECT_NE(log.find(" - WARNING - Login Error : 503 Service Unavailable for Url " + server.address("iam")),
            std::string::npos)
      << log;
  EXPECT_NE(log.find(" - WARNING - Login try 1 of 5 failed on a passing fault; trying again in 1s"), std::string::npos);
  // A login that needed a second try still counts as a plain success in the run record, and the
  // run writes its results.
  EXPECT_EQ(ov::read_json_file(dir / "ov_dashboard_run.json")["exit_status"], 0);
  EXPECT_TRUE(fs::exists(dir / "orvanel_inclusions.json"));
}

}  // namespace
