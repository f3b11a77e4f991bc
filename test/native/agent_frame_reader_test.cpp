#include "tools/agent/frame_reader.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <ostream>
#include <string>
#include <vector>

namespace velmora::agent {
namespace {

constexpr std::uint32_t cap = 4096;

// What the reader reports, in order: a message's bytes, or a skipped one.
struct Event {
  FrameStatus status;
  std::string body;
  bool operator==(const Event&) const = default;
};

void PrintTo(const Event& event, std::ostream* os) {
  *os << (event.status == FrameStatus::frame ? "frame " : "skipped ") << event.body.size()
      << " bytes";
}

// A message as the browser writes it: its length in this machine's byte order, then it.
void appendFramed(std::vector<std::uint8_t>& stream, std::uint32_t length, char fill) {
  std::uint8_t bytes[4];
  std::memcpy(bytes, &length, 4);
  stream.insert(stream.end(), bytes, bytes + 4);
  stream.insert(stream.end(), length, static_cast<std::uint8_t>(fill));
}

// Feeds each piece whole, and the rest of it again after every message it reports.
std::vector<Event> readPieces(FrameReader& reader, const std::vector<std::uint8_t>& stream,
                              const std::vector<std::size_t>& cuts) {
  std::vector<Event> events;
  std::size_t begin = 0;
  for (std::size_t i = 0; i <= cuts.size(); ++i) {
    const std::size_t end = i < cuts.size() ? cuts[i] : stream.size();
    std::size_t at = begin;
    while (at < end) {
      std::size_t consumed = 0;
      const FrameStatus status = reader.feed(stream.data() + at, end - at, consumed);
      EXPECT_LE(consumed, end - at);
      at += consumed;
      if (status == FrameStatus::frame) events.push_back({status, reader.take()});
      if (status == FrameStatus::tooLarge) events.push_back({status, {}});
      if (status == FrameStatus::needMore) {
        EXPECT_EQ(at, end) << "needMore took every byte";
      }
    }
    begin = end;
  }
  return events;
}

struct Messages {
  std::vector<std::uint8_t> stream;
  std::vector<Event> events;
};

// Messages of every kind the reader tells apart, one after another: empty, short, at the
// cap, over it, and a length whose bytes hold 0x0A and 0x0D.
Messages mixedMessages() {
  Messages m;
  const auto add = [&](std::uint32_t length, char fill) {
    appendFramed(m.stream, length, fill);
    if (length > cap) {
      m.events.push_back({FrameStatus::tooLarge, {}});
    } else {
      m.events.push_back({FrameStatus::frame, std::string(length, fill)});
    }
  };
  add(2, 'a');
  add(0, 'b');
  add(cap, 'c');
  add(cap + 1, 'd');
  add(0, 'e');
  add(0x0D0A, 'f');
  add(3, 'g');
  return m;
}

TEST(FrameReader, GivesTheSameMessagesHoweverTheStreamIsSplit) {
  const Messages m = mixedMessages();
  {
    FrameReader reader(cap);
    EXPECT_EQ(readPieces(reader, m.stream, {}), m.events) << "whole";
    EXPECT_FALSE(reader.midFrame());
  }
  for (std::size_t cut = 0; cut <= m.stream.size(); ++cut) {
    FrameReader reader(cap);
    ASSERT_EQ(readPieces(reader, m.stream, {cut}), m.events) << "split at byte " << cut;
    EXPECT_FALSE(reader.midFrame()) << "split at byte " << cut;
  }
  std::vector<std::size_t> everyByte;
  for (std::size_t at = 1; at < m.stream.size(); ++at) everyByte.push_back(at);
  FrameReader reader(cap);
  EXPECT_EQ(readPieces(reader, m.stream, everyByte), m.events) << "byte by byte";
  EXPECT_FALSE(reader.midFrame());
}

// The end of input inside a message is what the session answers as a message cut short.
TEST(FrameReader, KnowsWhenTheStreamEndsInsideAMessage) {
  const struct {
    const char* name;
    std::uint32_t length;
    std::size_t given;  // bytes of the framed message
    bool midFrame;
    bool skipping;
  } cases[] = {
      {"nothing", 10, 0, false, false},
      {"one byte of the length", 10, 1, true, false},
      {"three bytes of the length", 10, 3, true, false},
      {"the length alone", 10, 4, true, false},
      {"all but the last byte", 10, 13, true, false},
      {"the whole message", 10, 14, false, false},
      {"the length of an empty message", 0, 4, false, false},
      {"inside a message over the cap", cap + 1, 100, true, true},
      {"the length of one over the cap alone", 0xFFFFFFFF, 4, true, true},
  };
  for (const auto& c : cases) {
    std::vector<std::uint8_t> stream;
    appendFramed(stream, c.length == 0xFFFFFFFF ? 0 : c.length, 'x');
    if (c.length == 0xFFFFFFFF) std::memcpy(stream.data(), &c.length, 4);
    stream.resize(c.given);
    for (const std::size_t piece : {c.given, std::size_t{1}}) {
      FrameReader reader(cap);
      std::vector<std::size_t> cuts;
      for (std::size_t at = piece; at < c.given; at += piece) cuts.push_back(at);
      readPieces(reader, stream, cuts);
      EXPECT_EQ(reader.midFrame(), c.midFrame) << c.name << ", pieces of " << piece;
      EXPECT_EQ(reader.skipping(), c.skipping) << c.name << ", pieces of " << piece;
    }
  }
}

}  // namespace
}  // namespace velmora::agent
