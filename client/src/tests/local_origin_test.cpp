#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "app/local_origin.hpp"

using namespace velq::app;
namespace fs = std::filesystem;

namespace {

struct OriginCase {
  const char* text;
  const char* origin;  // nullptr: refused
};

}  // namespace

TEST(LocalOrigin, accepts_loopback_origins_with_a_port_and_nothing_else) {
  const OriginCase cases[] = {
      {"http://127.0.0.1:4180", "http://127.0.0.1:4180"},
      {"http://127.0.0.1:4180/", "http://127.0.0.1:4180"},
      {"https://localhost:8443", "https://localhost:8443"},
      {"HTTP://LOCALHOST:1", "http://localhost:1"},
      {"http://[::1]:65535", "http://[::1]:65535"},
      {"http://127.0.0.1", nullptr},  // no port
      {"http://127.0.0.1:", nullptr},
      {"http://127.0.0.1:0", nullptr},
      {"http://127.0.0.1:65536", nullptr},
      {"http://127.0.0.1:+80", nullptr},
      {"http://127.0.0.1:80x", nullptr},
      {"http://127.0.0.1:4180/api", nullptr},  // a path
      {"http://127.0.0.1:4180?x=1", nullptr},
      {"http://127.0.0.1:4180#x", nullptr},
      {"http://user:pw@127.0.0.1:4180", nullptr},
      {"http://127.0.0.1.evil.test:4180", nullptr},
      {"http://localhost.evil.test:4180", nullptr},
      {"http://127.0.0.2:4180", nullptr},
      {"http://10.0.0.1:4180", nullptr},
      {"http://[::2]:4180", nullptr},
      {"ws://127.0.0.1:4180", nullptr},
      {"file:///etc/passwd", nullptr},
      {" http://127.0.0.1:4180", nullptr},
      {"", nullptr},
  };
  for (const auto& c : cases) {
    auto r = validate_local_origin(c.text);
    if (c.origin) {
      ASSERT_TRUE(r) << c.text << ": " << r.error();
      EXPECT_EQ(*r, c.origin) << c.text;
    } else {
      EXPECT_FALSE(r) << c.text << " was accepted as " << *r;
    }
  }
}

TEST(LocalOrigin, a_production_build_ignores_the_flag_and_the_environment) {
  const std::vector<std::string> args{"--api-origin", "http://127.0.0.1:5000"};
  for (auto env : {std::optional<std::string_view>{}, std::optional<std::string_view>{"http://127.0.0.1:6000"}}) {
    auto d = decide_api_origin(PagesBuild::Production, args, env);
    EXPECT_FALSE(d.origin);
    EXPECT_FALSE(d.refused);
    EXPECT_NE(d.note.find("忽略 --api-origin"), std::string::npos) << d.note;
  }
  auto from_env = decide_api_origin(PagesBuild::Production, {}, "http://127.0.0.1:6000");
  EXPECT_FALSE(from_env.origin);
  EXPECT_NE(from_env.note.find("VELQ_LOCAL_API_ORIGIN"), std::string::npos);
  // Even an invalid value does not stop a production build.
  auto bad = decide_api_origin(PagesBuild::Production, std::vector<std::string>{"--api-origin"}, std::nullopt);
  EXPECT_FALSE(bad.refused);
  EXPECT_FALSE(bad.origin);
}

TEST(LocalOrigin, a_local_build_takes_the_flag_over_the_environment) {
  const std::vector<std::string> flag{"--automation", "--api-origin", "http://127.0.0.1:5000"};
  EXPECT_EQ(decide_api_origin(PagesBuild::Local, flag, "http://127.0.0.1:6000").origin, "http://127.0.0.1:5000");
  const std::vector<std::string> eq{"--api-origin=http://localhost:5001/"};
  EXPECT_EQ(decide_api_origin(PagesBuild::Local, eq, std::nullopt).origin, "http://localhost:5001");
  EXPECT_EQ(decide_api_origin(PagesBuild::Local, {}, "http://127.0.0.1:6000").origin, "http://127.0.0.1:6000");
  auto none = decide_api_origin(PagesBuild::Local, {}, "");
  EXPECT_FALSE(none.origin);
  EXPECT_FALSE(none.refused);
  EXPECT_EQ(none.note, "");
}

TEST(LocalOrigin, a_local_build_refuses_a_bad_value_without_echoing_it) {
  auto d = decide_api_origin(PagesBuild::Local,
                             std::vector<std::string>{"--api-origin", "http://me:secret@10.1.1.1:80"}, std::nullopt);
  EXPECT_TRUE(d.refused);
  EXPECT_FALSE(d.origin);
  EXPECT_NE(d.note.find("拒绝 --api-origin"), std::string::npos) << d.note;
  EXPECT_EQ(d.note.find("secret"), std::string::npos) << d.note;
  auto missing = decide_api_origin(PagesBuild::Local, std::vector<std::string>{"--api-origin"}, "http://127.0.0.1:1");
  EXPECT_TRUE(missing.refused);
  auto env = decide_api_origin(PagesBuild::Local, {}, "https://api.example.com");
  EXPECT_TRUE(env.refused);
  EXPECT_NE(env.note.find("VELQ_LOCAL_API_ORIGIN"), std::string::npos);
}

TEST(LocalOrigin, launch_at_login_of_a_local_run_starts_its_launcher_on_the_same_port) {
  const fs::path dir = fs::temp_directory_path() / ("velq-launcher-" + std::to_string(::getpid()));
  fs::create_directories(dir);
  const fs::path launcher = dir / "run", plain = dir / "plain";
  std::ofstream(launcher) << "#!/bin/sh\n";
  std::ofstream(plain) << "x";
  fs::permissions(launcher, fs::perms::owner_all);
  const std::optional<std::string> origin = "http://127.0.0.1:5123";
  EXPECT_EQ(local_autostart_command(PagesBuild::Local, launcher.string(), origin),
            (std::vector<std::string>{launcher.string(), "--port", "5123"}));
  EXPECT_TRUE(local_autostart_command(PagesBuild::Production, launcher.string(), origin).empty());
  EXPECT_TRUE(local_autostart_command(PagesBuild::Local, std::nullopt, origin).empty());
  EXPECT_TRUE(local_autostart_command(PagesBuild::Local, launcher.string(), std::nullopt).empty());
  EXPECT_TRUE(local_autostart_command(PagesBuild::Local, plain.string(), origin).empty());  // not executable
  EXPECT_TRUE(local_autostart_command(PagesBuild::Local, "scripts/run", origin).empty());   // relative
  fs::remove_all(dir);
}
