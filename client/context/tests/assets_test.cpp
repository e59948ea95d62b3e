/*
 * Checks the page bundle linked into the program: which documents it holds, that its keys are in
 * order, and that its Brotli data unpacks to the recorded sizes.
 */
#include <brotli/decode.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <string>

#include "shell/embedded_assets.hpp"

velq::shell::EmbeddedAssets velq_embedded_assets();

// The pointer is used after the table returned by the call is gone, so the entries must not be
// owned by that table.
static const velq::shell::EmbeddedAsset* find(std::string_view path) {
  for (const auto& a : velq_embedded_assets())
    if (a.path == path) return &a;
  return nullptr;
}

TEST(EmbeddedAssets, holds_the_four_documents_and_no_debug_page) {
  for (const char* p : {"/index.html", "/login.html", "/voice.html", "/voice-test.html"})
    EXPECT_NE(find(p), nullptr) << p;
  EXPECT_EQ(find("/debug.html"), nullptr);
}

TEST(EmbeddedAssets, every_entry_decompresses_to_its_recorded_size_and_keys_are_sorted) {
  // Starts empty, which sorts before any path; the strict comparison also rejects duplicate keys.
  std::string prev;
  for (const auto& a : velq_embedded_assets()) {
    ASSERT_EQ(a.path[0], '/');
    EXPECT_LT(prev, a.path);
    prev = a.path;
    std::string out(a.original_size, '\0');
    // Goes in as the buffer's capacity and comes back as the decoded length. Longer data fails the
    // call; shorter data is caught by the size check below.
    std::size_t n = out.size();
    ASSERT_EQ(BrotliDecoderDecompress(a.size, a.data, &n, reinterpret_cast<std::uint8_t*>(out.data())),
              BROTLI_DECODER_RESULT_SUCCESS)
        << a.path;
    EXPECT_EQ(n, a.original_size) << a.path;
  }
  const auto* index = find("/index.html");
  ASSERT_NE(index, nullptr);
  std::string html(index->original_size, '\0');
  std::size_t n = html.size();
  BrotliDecoderDecompress(index->size, index->data, &n, reinterpret_cast<std::uint8_t*>(html.data()));
  EXPECT_NE(html.find("<html"), std::string::npos);
}
