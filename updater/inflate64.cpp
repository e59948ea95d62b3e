/*
 * Turns a raw Deflate64 stream into bytes held in one sliding window and hands them out in pieces
 * of the caller's size. read() copies out what is already decoded and calls decode() only when
 * nothing is left; decode() then steps from block header to stored or coded data and back until
 * the window reaches its limit or the final block ends. A block may stop at that limit and resume
 * on the next call, because its state, tables and remaining length live in members. Input passes
 * through a bit buffer that refill() fills from the pieces pull() fetches.
 */
#include "inflate64.hpp"

#include <algorithm>
#include <cstring>

namespace velq::updater {

namespace {

// The largest distance is code 31 with all extra bits set, 49153 + 16383 = 65536, so this much
// history must survive each slide.
constexpr std::size_t kHistory = 65536;
constexpr std::size_t kChunk = 262144;
constexpr std::size_t kMaxMatch = 65538;  // length code 285: 3 + 65535
constexpr std::size_t kLimit = kHistory + kChunk;
// decode_codes() tests the limit only before a symbol, so a match of 65538 bytes may start at
// kLimit - 1. Its eight-byte copies can write up to 7 bytes more, which the slack absorbs.
constexpr std::size_t kCapacity = kLimit + kMaxMatch + 16;  // a whole match fits past the limit, plus slack

constexpr unsigned kLitLenRoot = 10;
constexpr unsigned kDistRoot = 8;
constexpr unsigned kCodeLenRoot = 7;

// Table entries: bits 0-4 code length, bit 5 "points to a sub-table", bit 6 "no such code",
// bits 8-11 sub-table index bits, bits 16-31 symbol or sub-table offset.
constexpr std::uint32_t kSubTable = 1u << 5;
// Such an entry has length 0, so the length check alone would accept it; callers must test this
// bit too.
constexpr std::uint32_t kInvalid = 1u << 6;

// Indexed by symbol - 257. Symbol 266 gives index 9: base 13 plus one extra bit, so length 13 or
// 14.
constexpr std::uint16_t kLengthBase[29] = {3,  4,  5,  6,  7,  8,  9,  10, 11,  13,  15,  17,  19,  23, 27,
                                           31, 35, 43, 51, 59, 67, 83, 99, 115, 131, 163, 195, 227, 3};
constexpr std::uint8_t kLengthExtra[29] = {0, 0, 0, 0, 0, 0, 0, 0, 1, 1, 1, 1, 2, 2, 2,
                                           2, 3, 3, 3, 3, 4, 4, 4, 4, 5, 5, 5, 5, 16};
constexpr std::uint32_t kDistBase[32] = {1,    2,    3,    4,    5,    7,     9,     13,    17,    25,   33,
                                         49,   65,   97,   129,  193,  257,   385,   513,   769,   1025, 1537,
                                         2049, 3073, 4097, 6145, 8193, 12289, 16385, 24577, 32769, 49153};
constexpr std::uint8_t kDistExtra[32] = {0, 0, 0, 0, 1, 1, 2,  2,  3,  3,  4,  4,  5,  5,  6,  6,
                                         7, 7, 8, 8, 9, 9, 10, 10, 11, 11, 12, 12, 13, 13, 14, 14};
constexpr std::uint8_t kCodeLenOrder[19] = {16, 17, 18, 0, 8, 7, 9, 6, 10, 5, 11, 4, 12, 3, 13, 2, 14, 1, 15};

std::unexpected<std::string> damaged(const char* why) { return Err(std::string("Deflate64 data damaged: ") + why); }
std::unexpected<std::string> cut_short() {
  return Err("Deflate64 data cut short: the stream ends before its last block");
}

// Canonical Huffman decoding table from code lengths; incomplete codes are allowed (their missing
// codes decode as invalid), over-subscribed ones are not.
bool build_table(const std::uint8_t* lens, unsigned n, unsigned root, std::vector<std::uint32_t>& table) {
  unsigned count[16] = {};
  for (unsigned s = 0; s < n; ++s) ++count[lens[s]];
  count[0] = 0;
  // Counts the codes still free at each length. Three codes of length 1 give 2 - 3 = -1, which is
  // over-subscribed; a positive rest at the end is an incomplete code.
  int left = 1;
  unsigned max_len = 0;
  for (unsigned l = 1; l <= 15; ++l) {
    left = (left << 1) - int(count[l]);
    if (left < 0) return false;
    if (count[l]) max_len = l;
  }
  unsigned next[16] = {};
  // First canonical code of each length. Lengths 2, 1, 3, 3 give 0 for length 1, binary 10 for
  // length 2 and 110 for length 3.
  for (unsigned l = 1, code = 0; l <= 15; ++l) {
    code = (code + count[l - 1]) << 1;
    next[l] = code;
  }
  const unsigned sub_bits = max_len > root ? max_len - root : 0;
  table.assign(std::size_t(1) << root, kInvalid);
  for (unsigned s = 0; s < n; ++s) {
    const unsigned l = lens[s];
    if (!l) continue;
    const unsigned code = next[l]++;
    unsigned rev = 0;
    // Codes arrive highest bit first but the buffer is read from its lowest bit, so the table is
    // indexed by the reversed code: 110 is stored at 011.
    for (unsigned i = 0; i < l; ++i) rev |= ((code >> i) & 1u) << (l - 1 - i);
    const std::uint32_t entry = (std::uint32_t(s) << 16) | l;
    if (l <= root) {
      // The bits above a short code belong to what follows, so every slot with these low bits gets
      // the entry: a 3-bit code fills 128 of 1024 slots.
      for (unsigned i = rev; i < (1u << root); i += 1u << l) table[i] = entry;
      continue;
    }
    const unsigned low = rev & ((1u << root) - 1);
    if (!(table[low] & kSubTable)) {
      const std::size_t offset = table.size();
      table.resize(offset + (std::size_t(1) << sub_bits), kInvalid);
      // Codes sharing their first root bits share one sub-table. No shorter code can own this
      // slot, since over-subscribed lengths were refused above.
      table[low] = (std::uint32_t(offset) << 16) | (sub_bits << 8) | kSubTable;
    }
    const std::size_t offset = table[low] >> 16;
    for (unsigned i = rev >> root; i < (1u << sub_bits); i += 1u << (l - root)) table[offset + i] = entry;
  }
  return true;
}

// Consumes nothing. Near the end of the stream the index may include bits that were never read, so
// callers must compare the entry's length with bit_count_ before using the symbol.
inline std::uint32_t lookup(const std::vector<std::uint32_t>& table, std::uint64_t bits, unsigned root) {
  std::uint32_t e = table[bits & ((1u << root) - 1)];
  if (e & kSubTable) e = table[(e >> 16) + ((bits >> root) & ((1u << ((e >> 8) & 0xF)) - 1))];
  return e;
}

}  // namespace

Inflate64::Inflate64(Source source) : source_(std::move(source)), window_(kCapacity) {}

// Called only when the current piece is used up. Both the end and a failure stop further source
// calls; source_error_ tells them apart.
bool Inflate64::pull() {
  if (source_done_) return false;
  auto piece = source_();
  if (!piece) {
    source_error_ = piece.error();
    source_done_ = true;
    return false;
  }
  if (piece->empty()) {
    source_done_ = true;
    return false;
  }
  in_ = piece->data();
  in_end_ = in_ + piece->size();
  return true;
}

// At least 56 bits in the buffer unless the stream has ended. Bits above the count may already hold
// the next input bits (the eight-byte load), never anything else.
bool Inflate64::refill() {
  // Counts only whole bytes that fit: with 20 bits held, in_ moves 5 bytes and the count becomes
  // 60. Callers come here with fewer than 32 bits, so the shift stays in range. The load relies on
  // little-endian byte order.
  if (in_end_ - in_ >= 8) {
    std::uint64_t v;
    std::memcpy(&v, in_, 8);
    bits_ |= v << bit_count_;
    in_ += (63 - bit_count_) >> 3;
    bit_count_ |= 56;
    return true;
  }
  // Near the end of a piece, bytes are added singly. Bits preloaded above the count equal these
  // same bytes, so OR-ing them again changes nothing.
  while (bit_count_ <= 56) {
    if (in_ == in_end_ && !pull()) return bit_count_ > 0;
    bits_ |= std::uint64_t(*in_++) << bit_count_;
    bit_count_ += 8;
  }
  return true;
}

bool Inflate64::need(unsigned n) {
  if (bit_count_ < n) refill();
  return bit_count_ >= n;
}

Result<std::size_t> Inflate64::read(std::uint8_t* out, std::size_t len) {
  while (read_ == out_) {
    if (state_ == State::Done) return 0;
    // Everything has been handed out here, so only the last 64 KiB is still needed, for matches
    // that reach back.
    if (out_ >= kLimit) {
      std::memmove(window_.data(), window_.data() + out_ - kHistory, kHistory);
      out_ = read_ = kHistory;
    }
    TRY(decode());
  }
  const std::size_t n = std::min(len, out_ - read_);
  std::memcpy(out, window_.data() + read_, n);
  read_ += n;
  return n;
}

Result<void> Inflate64::decode() {
  while (out_ < kLimit && state_ != State::Done) {
    switch (state_) {
      case State::Header: TRY(start_block()); break;
      case State::Stored: TRY(copy_stored()); break;
      case State::Codes: TRY(decode_codes()); break;
      case State::Done: break;
    }
    // A step can succeed on bits already buffered although the source has failed, so the failure
    // is picked up here.
    if (!source_error_.empty()) return Err(source_error_);
  }
  return {};
}

Result<void> Inflate64::start_block() {
  if (!need(3)) return source_error_.empty() ? cut_short() : Err(source_error_);
  final_ = bits_ & 1;
  const unsigned type = (bits_ >> 1) & 3;
  bits_ >>= 3;
  bit_count_ -= 3;
  if (type == 0) {
    // Stored data starts on a byte boundary. Input is taken in whole bytes, so the count modulo 8
    // is the rest of the current byte: 13 bits left means dropping 5.
    const unsigned skip = bit_count_ & 7;
    bits_ >>= skip;
    bit_count_ -= skip;
    if (!need(32)) return source_error_.empty() ? cut_short() : Err(source_error_);
    const std::uint32_t len = bits_ & 0xFFFF, nlen = (bits_ >> 16) & 0xFFFF;
    bits_ >>= 32;
    bit_count_ -= 32;
    if (len != (~nlen & 0xFFFF)) return damaged("a stored block's length check does not match");
    stored_left_ = len;
    state_ = State::Stored;
  } else if (type == 1) {
    // Built once on first use and copied per block, since dynamic blocks overwrite the members.
    // Symbols 286 and 287 complete the code but are no lengths; decode_codes() rejects them.
    static const std::vector<std::uint32_t>* fixed_litlen = [] {
      std::uint8_t lens[288];
      std::fill(lens, lens + 144, 8);
      std::fill(lens + 144, lens + 256, 9);
      std::fill(lens + 256, lens + 280, 7);
      std::fill(lens + 280, lens + 288, 8);
      auto* t = new std::vector<std::uint32_t>;
      build_table(lens, 288, kLitLenRoot, *t);
      return t;
    }();
    static const std::vector<std::uint32_t>* fixed_dist = [] {
      std::uint8_t lens[32];
      std::fill(lens, lens + 32, 5);
      auto* t = new std::vector<std::uint32_t>;
      build_table(lens, 32, kDistRoot, *t);
      return t;
    }();
    litlen_ = *fixed_litlen;
    dist_ = *fixed_dist;
    state_ = State::Codes;
  } else if (type == 2) {
    TRY(read_dynamic_tables());
    state_ = State::Codes;
  } else {
    return damaged("invalid block type");
  }
  return {};
}

Result<void> Inflate64::read_dynamic_tables() {
  auto fail_short = [&] { return source_error_.empty() ? cut_short() : Err(source_error_); };
  if (!need(14)) return fail_short();
  const unsigned hlit = (bits_ & 0x1F) + 257, hdist = ((bits_ >> 5) & 0x1F) + 1, hclen = ((bits_ >> 10) & 0xF) + 4;
  bits_ >>= 14;
  bit_count_ -= 14;
  // Five bits allow up to 288. This bound keeps both length lists within lens below.
  if (hlit > 286) return damaged("too many length codes");
  std::uint8_t cl_lens[19] = {};
  for (unsigned i = 0; i < hclen; ++i) {
    if (!need(3)) return fail_short();
    cl_lens[kCodeLenOrder[i]] = bits_ & 7;
    bits_ >>= 3;
    bit_count_ -= 3;
  }
  std::vector<std::uint32_t> cl;
  if (!build_table(cl_lens, 19, kCodeLenRoot, cl)) return damaged("invalid code length codes");
  std::uint8_t lens[286 + 32] = {};
  for (unsigned i = 0; i < hlit + hdist;) {
    // Too few bits is no error yet, because the last codes may be shorter; the checks below
    // decide.
    if (!need(15 + 7)) refill();
    const std::uint32_t e = lookup(cl, bits_, kCodeLenRoot);
    const unsigned l = e & 0x1F;
    if (e & kInvalid) return bit_count_ < 7 ? fail_short() : damaged("invalid code length code");
    if (l > bit_count_) return fail_short();
    bits_ >>= l;
    bit_count_ -= l;
    const unsigned sym = e >> 16;
    if (sym < 16) {
      lens[i++] = std::uint8_t(sym);
      continue;
    }
    // Symbol 16 repeats the previous length 3 to 6 times; 17 and 18 write zeros, 18 up to 11 + 127
    // = 138 of them.
    unsigned repeat = 0, value = 0, extra = 0, base = 0;
    if (sym == 16) {
      if (i == 0) return damaged("a repeat code without a previous length");
      value = lens[i - 1];
      extra = 2;
      base = 3;
    } else if (sym == 17) {
      extra = 3;
      base = 3;
    } else {
      extra = 7;
      base = 11;
    }
    if (!need(extra)) return fail_short();
    repeat = base + unsigned(bits_ & ((1u << extra) - 1));
    bits_ >>= extra;
    bit_count_ -= extra;
    // A repeat may cross from the literal/length list into the distance list, but not past both.
    if (i + repeat > hlit + hdist) return damaged("code lengths run past their count");
    std::fill(lens + i, lens + i + repeat, std::uint8_t(value));
    i += repeat;
  }
  if (lens[256] == 0) return damaged("no end-of-block code");
  if (!build_table(lens, hlit, kLitLenRoot, litlen_)) return damaged("invalid literal/length code lengths");
  if (!build_table(lens + hlit, hdist, kDistRoot, dist_)) return damaged("invalid distance code lengths");
  return {};
}

Result<void> Inflate64::copy_stored() {
  std::uint8_t* w = window_.data();
  // Whole bytes still in the bit buffer come first.
  while (stored_left_ && bit_count_ >= 8 && out_ < kLimit) {
    w[out_++] = std::uint8_t(bits_);
    bits_ >>= 8;
    bit_count_ -= 8;
    --stored_left_;
    ++total_;
  }
  // Otherwise the next refill() would OR later bytes onto these stale ones. If the block ended
  // inside the buffer, in_ has not moved and they stay valid.
  if (stored_left_ && bit_count_ == 0) bits_ = 0;  // drop preloaded bits: the bytes are read directly
  while (stored_left_ && out_ < kLimit) {
    if (in_ == in_end_ && !pull()) return source_error_.empty() ? cut_short() : Err(source_error_);
    const std::size_t n = std::min<std::size_t>({stored_left_, std::size_t(in_end_ - in_), kLimit - out_});
    std::memcpy(w + out_, in_, n);
    in_ += n;
    out_ += n;
    stored_left_ -= std::uint32_t(n);
    total_ += n;
  }
  if (!stored_left_) state_ = final_ ? State::Done : State::Header;
  return {};
}

Result<void> Inflate64::decode_codes() {
  std::uint8_t* const w = window_.data();
  std::size_t out = out_;
  // The loop works on a local position, so each way out must write out_ and total_ back.
  const std::uint64_t total_before = total_ - out;  // total_ = total_before + out, kept implicitly
  auto fail_short = [&] {
    out_ = out;
    total_ = total_before + out;
    return source_error_.empty() ? cut_short() : Err(source_error_);
  };
  while (out < kLimit) {
    // Enough for the longest code, 15 bits, plus the 16 extra bits of length code 285.
    if (bit_count_ < 32) refill();
    std::uint32_t e = lookup(litlen_, bits_, kLitLenRoot);
    unsigned l = e & 0x1F;
    if ((e & kInvalid) || l > bit_count_) {
      // With fewer than 15 bits and no more input, the code may only be incomplete, so it is
      // reported as cut short rather than damaged.
      if (bit_count_ < 15 && source_done_) return fail_short();
      out_ = out;
      total_ = total_before + out;
      return damaged("invalid literal/length code");
    }
    bits_ >>= l;
    bit_count_ -= l;
    const unsigned sym = e >> 16;
    if (sym < 256) {
      w[out++] = std::uint8_t(sym);
      continue;
    }
    if (sym == 256) {
      state_ = final_ ? State::Done : State::Header;
      break;
    }
    const unsigned li = sym - 257;
    if (li >= 29) {
      out_ = out;
      total_ = total_before + out;
      return damaged("invalid length code");
    }
    unsigned extra = kLengthExtra[li];
    if (bit_count_ < extra + 15) refill();
    if (bit_count_ < extra) return fail_short();
    const std::size_t length = kLengthBase[li] + unsigned(bits_ & ((1u << extra) - 1));
    bits_ >>= extra;
    bit_count_ -= extra;

    if (bit_count_ < 29) refill();
    e = lookup(dist_, bits_, kDistRoot);
    l = e & 0x1F;
    if ((e & kInvalid) || l > bit_count_) {
      if (bit_count_ < 15 && source_done_) return fail_short();
      out_ = out;
      total_ = total_before + out;
      return damaged("invalid distance code");
    }
    bits_ >>= l;
    bit_count_ -= l;
    const unsigned di = e >> 16;
    extra = kDistExtra[di];
    if (bit_count_ < extra) return fail_short();
    const std::size_t dist = kDistBase[di] + unsigned(bits_ & ((1u << extra) - 1));
    bits_ >>= extra;
    bit_count_ -= extra;
    if (dist > total_before + out || dist > out) {
      out_ = out;
      total_ = total_before + out;
      return damaged("a distance reaches back before the start of the data");
    }
    std::uint8_t* dst = w + out;
    const std::uint8_t* src = dst - dist;
    // With the source at least 8 bytes behind, each load sees finished bytes. Length 20 writes 24;
    // later output overwrites the surplus.
    if (dist >= 8) {
      for (std::size_t i = 0; i < length; i += 8) std::memcpy(dst + i, src + i, 8);
    } else if (dist == 1) {
      std::memset(dst, *src, length);
    } else {
      // Byte by byte, so a match can repeat its own output: distance 3 after "abc" with length 7
      // gives "abcabca".
      for (std::size_t i = 0; i < length; ++i) dst[i] = src[i];
    }
    out += length;
  }
  out_ = out;
  total_ = total_before + out;
  return {};
}

}  // namespace velq::updater
