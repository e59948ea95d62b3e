// The key store against a private Secret Service: the binary re-runs itself in its own session bus
// (dbus-run-session), starts gnome-keyring-daemon there with a fresh HOME and an unlocked login
// collection, and drives the store from child processes (each with its own libsecret state and its
// stderr kept for the key check).
#include <gio/gio.h>
#include <gtest/gtest.h>
#include <libsecret/secret.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "keys/key_store.hpp"

namespace fs = std::filesystem;
using namespace velq;

namespace {

const char* kPassword = "test-keyring-password";
const std::string kSentinel = "sk-SENTINEL-7f3a9c";
std::string g_self;

// --- child side ------------------------------------------------------------------------------

int lock_default_collection() {
  GError* err = nullptr;
  SecretService* s = secret_service_get_sync(SECRET_SERVICE_NONE, nullptr, &err);
  if (!s) return 2;
  SecretCollection* c =
      secret_collection_for_alias_sync(s, SECRET_COLLECTION_DEFAULT, SECRET_COLLECTION_NONE, nullptr, &err);
  if (!c) return 3;
  GList* objs = g_list_append(nullptr, c);
  const gint n = secret_service_lock_sync(s, objs, nullptr, nullptr, &err);
  g_list_free(objs);
  g_object_unref(c);
  g_object_unref(s);
  return n == 1 ? 0 : 4;
}

std::string answer(const std::vector<std::string>& a) {
  const std::string& op = a.at(0);
  if (op == "set") {
    auto r = keys::provider_key_set(a.at(1), a.at(2), a.at(3));
    return r ? "ok" : "err:" + r.error();
  }
  if (op == "get") {
    auto r = keys::provider_key_get(a.at(1), a.at(2));
    if (!r) return "err:" + r.error();
    return *r ? "key:" + **r : "none";
  }
  if (op == "delete") {
    auto r = keys::provider_key_delete(a.at(1), a.at(2));
    return r ? "ok" : "err:" + r.error();
  }
  return "unknown op " + op;
}

int child(const std::vector<std::string>& a) {
  if (a.at(0) == "lock") return lock_default_collection();
  std::string out;
  if (a.at(0) == "script") {
    // Several calls in one process, separated by ";": the answers joined by " | ".
    std::stringstream calls(a.at(1));
    for (std::string call; std::getline(calls, call, ';');) {
      std::stringstream ws(call);
      std::vector<std::string> words;
      for (std::string w; ws >> w;) words.push_back(w);
      out += (out.empty() ? "" : " | ") + answer(words);
    }
  } else {
    out = answer(a);
  }
  std::printf("result: %s\n", out.c_str());
  return 0;
}

// --- parent side -----------------------------------------------------------------------------

fs::path g_stderr_log;
fs::path g_output_log;

// Runs the child under `env` with the given words (unsets first, then assignments) and returns its first output line.
std::string run(const std::string& args, const std::string& env = "") {
  const std::string cmd =
      "env " + env + " G_MESSAGES_DEBUG=all '" + g_self + "' --child " + args + " 2>>'" + g_stderr_log.string() + "'";
  FILE* p = popen(cmd.c_str(), "r");
  if (!p) return "popen failed";
  std::string out, line;
  char buf[512];
  std::ofstream other(g_output_log, std::ios::app);  // the child's output besides its answer
  while (std::fgets(buf, sizeof buf, p)) {
    line += buf;
    if (line.back() != '\n') continue;
    line.pop_back();
    if (line.starts_with("result: "))
      out = line.substr(8);
    else
      other << line << '\n';
    line.clear();
  }
  const int rc = pclose(p);
  if (rc != 0) out += " (exit " + std::to_string(rc) + ")";
  return out;
}

bool secrets_on_bus() {
  GDBusConnection* bus = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, nullptr);
  if (!bus) return false;
  bool owned = false;
  for (int i = 0; i < 100 && !owned; ++i) {
    GVariant* r =
        g_dbus_connection_call_sync(bus, "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus",
                                    "NameHasOwner", g_variant_new("(s)", "org.freedesktop.secrets"),
                                    G_VARIANT_TYPE("(b)"), G_DBUS_CALL_FLAGS_NONE, 2000, nullptr, nullptr);
    if (r) {
      gboolean b = FALSE;
      g_variant_get(r, "(b)", &b);
      g_variant_unref(r);
      owned = b;
    }
    if (!owned) std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }
  g_object_unref(bus);
  return owned;
}

// Starts (or replaces) the keyring daemon with the login collection unlocked by its password.
bool start_keyring(bool replace) {
  const std::string cmd = std::string("gnome-keyring-daemon ") + (replace ? "--replace " : "") +
                          "--unlock --components=secrets >/dev/null 2>&1";
  FILE* p = popen(cmd.c_str(), "w");
  if (!p) return false;
  std::fputs(kPassword, p);
  if (pclose(p) != 0) return false;
  return secrets_on_bus();
}

class KeyStore : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    char tmpl[] = "/tmp/velq-keys-XXXXXX";
    home_ = mkdtemp(tmpl);
    for (const char* d : {"run", ".local/share", ".config"}) fs::create_directories(home_ / d);
    fs::permissions(home_ / "run", fs::perms::owner_all);
    setenv("HOME", home_.c_str(), 1);
    setenv("XDG_RUNTIME_DIR", (home_ / "run").c_str(), 1);
    setenv("XDG_DATA_HOME", (home_ / ".local/share").c_str(), 1);
    setenv("XDG_CONFIG_HOME", (home_ / ".config").c_str(), 1);
    g_stderr_log = home_ / "children.stderr";
    g_output_log = home_ / "children.stdout";
    started_ = start_keyring(false);
  }
  static void TearDownTestSuite() {
    std::error_code ec;
    fs::remove_all(home_, ec);
  }
  void SetUp() override { ASSERT_TRUE(started_) << "the private Secret Service did not start"; }

  static inline fs::path home_;
  static inline bool started_ = false;
};

std::string unavailable() { return "err:" + std::string(keys::kKeyStoreUnavailable); }

TEST_F(KeyStore, sets_gets_overwrites_and_deletes_by_task_and_source) {
  EXPECT_EQ(run("get chat src-1"), "none");
  EXPECT_EQ(run("set chat src-1 first-key"), "ok");
  EXPECT_EQ(run("set tts src-1 speech-key"), "ok");
  EXPECT_EQ(run("get chat src-1"), "key:first-key");
  EXPECT_EQ(run("set chat src-1 second-key"), "ok");
  EXPECT_EQ(run("get chat src-1"), "key:second-key");
  EXPECT_EQ(run("get chat src-2"), "none");
  EXPECT_EQ(run("delete chat src-1"), "ok");
  EXPECT_EQ(run("get chat src-1"), "none");
  EXPECT_EQ(run("get tts src-1"), "key:speech-key");
  EXPECT_EQ(run("delete chat src-1"), "ok") << "deleting an absent key is not an error";
}

TEST_F(KeyStore, without_a_session_bus_every_call_is_unavailable) {
  const std::string no_bus = "-u DISPLAY DBUS_SESSION_BUS_ADDRESS=unix:path=/nonexistent/velq-bus";
  EXPECT_EQ(run("set chat s k", no_bus), unavailable());
  EXPECT_EQ(run("get chat s", no_bus), unavailable());
  EXPECT_EQ(run("delete chat s", no_bus), unavailable());
}

TEST_F(KeyStore, an_unstorable_key_is_held_for_the_run_and_still_reported_unavailable) {
  const std::string no_bus = "-u DISPLAY DBUS_SESSION_BUS_ADDRESS=unix:path=/nonexistent/velq-bus";
  const std::string u = unavailable();
  EXPECT_EQ(
      run("script 'set chat s k1; get chat s; get chat other; set chat s k2; get chat s; delete chat s; get chat s'",
          no_bus),
      u + " | key:k1 | " + u + " | " + u + " | key:k2 | " + u + " | " + u);
  EXPECT_EQ(run("get chat s", no_bus), u) << "a new process holds nothing";
  // A locked collection: the held key answers; once stored, the store's key answers.
  ASSERT_EQ(run("set chat held-src stored-key"), "ok");
  ASSERT_EQ(run("lock"), "");
  EXPECT_EQ(run("script 'set chat held-src memory-key; get chat held-src'"), u + " | key:memory-key");
  ASSERT_TRUE(start_keyring(true));
  EXPECT_EQ(run("script 'get chat held-src; set chat held-src new-key; get chat held-src; delete chat held-src; get "
                "chat held-src'"),
            "key:stored-key | ok | key:new-key | ok | none");
}

TEST_F(KeyStore, a_locked_collection_is_unavailable_not_an_absent_key) {
  ASSERT_EQ(run("set chat locked-src kept-key"), "ok");
  ASSERT_EQ(run("lock"), "");
  EXPECT_EQ(run("get chat locked-src"), unavailable());
  EXPECT_EQ(run("set chat locked-src other"), unavailable());
  EXPECT_EQ(run("delete chat locked-src"), unavailable());
  ASSERT_TRUE(start_keyring(true));
  EXPECT_EQ(run("get chat locked-src"), "key:kept-key");
}

TEST_F(KeyStore, a_key_never_reaches_the_log_output) {
  EXPECT_EQ(run("set chat sentinel " + kSentinel), "ok");
  EXPECT_EQ(run("get chat sentinel"), "key:" + kSentinel);
  EXPECT_EQ(run("delete chat sentinel"), "ok");
  std::stringstream all;
  for (const auto& log : {g_stderr_log, g_output_log}) {
    std::ifstream f(log);
    all << f.rdbuf();
  }
  ASSERT_TRUE(fs::exists(g_stderr_log));
  EXPECT_EQ(all.str().find(kSentinel), std::string::npos) << all.str();
}

}  // namespace

int main(int argc, char** argv) {
  g_self = fs::canonical("/proc/self/exe").string();
  if (argc >= 2 && std::string(argv[1]) == "--child") return child(std::vector<std::string>(argv + 2, argv + argc));
  if (!std::getenv("VELQ_KEYS_PRIVATE_BUS")) {
    setenv("VELQ_KEYS_PRIVATE_BUS", "1", 1);
    std::vector<char*> args = {const_cast<char*>("dbus-run-session"), const_cast<char*>("--"), g_self.data()};
    for (int i = 1; i < argc; ++i) args.push_back(argv[i]);
    args.push_back(nullptr);
    execvp("dbus-run-session", args.data());
    std::perror("dbus-run-session");
    return 127;
  }
  ::testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}
