// The compiled tokeniser's message handling (see tokeniser.h).
#include "udr/tokeniser.h"

#include <cstdint>
#include <cstring>
#include <iterator>
#include <string_view>

namespace quarrion::udr {

namespace {

std::int16_t readShort(const unsigned char* p) {
    std::int16_t v;
    std::memcpy(&v, p, sizeof v);
    return v;
}

void writeShort(unsigned char* p, std::int16_t v) { std::memcpy(p, &v, sizeof v); }

std::uint16_t readLength(const unsigned char* p) {
    std::uint16_t v;
    std::memcpy(&v, p, sizeof v);
    return v;
}

void writeLength(unsigned char* p, std::uint16_t v) { std::memcpy(p, &v, sizeof v); }

// True when [offset, offset + size) lies within a message of messageSize bytes.
bool inside(unsigned offset, unsigned size, unsigned messageSize) {
    return offset <= messageSize && size <= messageSize - offset;
}

constexpr unsigned kWordBytes = 4 * keywords::kMaxLength;

} // namespace

bool Layout::valid() const {
    const auto flag = [](const Field& f, unsigned size) { return inside(f.nullOffset, 2, size); };
    if (!(inside(text.offset, 2 + text.length, inSize) && flag(text, inSize) &&
          inside(withPrefix.offset, 2, inSize) && flag(withPrefix, inSize) &&
          word.length >= kWordBytes && word.length <= 0xFFFF &&
          inside(word.offset, 2 + word.length, outSize) && flag(word, outSize) &&
          inside(isPrefix.offset, 2, outSize) && flag(isPrefix, outSize)))
        return false;
    // The four pieces written for each key word must not overlap: a later one would overwrite
    // part of an earlier one (the word's length by the prefix flag, say).
    const struct {
        unsigned offset, size;
    } out[] = {{word.offset, 2 + word.length},
               {word.nullOffset, 2},
               {isPrefix.offset, 2},
               {isPrefix.nullOffset, 2}};
    for (std::size_t i = 0; i < std::size(out); ++i)
        for (std::size_t j = i + 1; j < std::size(out); ++j)
            if (out[i].offset < out[j].offset + out[j].size &&
                out[j].offset < out[i].offset + out[i].size)
                return false;
    return true;
}

KeyWordCursor::Opened KeyWordCursor::open(const unsigned char* in, const Layout& layout) {
    words_.clear();
    at_ = 0;
    withPrefix_ = readShort(in + layout.withPrefix.nullOffset) == 0 &&
                  readShort(in + layout.withPrefix.offset) == 1;
    if (readShort(in + layout.text.nullOffset) != 0) return Opened::Words;
    std::size_t length = readLength(in + layout.text.offset);
    if (length > layout.text.length) length = layout.text.length;
    const std::string_view text(reinterpret_cast<const char*>(in + layout.text.offset + 2), length);
    if (!keywords::wellFormed(text)) return Opened::NotUtf8;
    words_ = keywords::split(text);
    return Opened::Words;
}

bool KeyWordCursor::next(unsigned char* out, const Layout& layout) {
    if (at_ >= words_.size()) return false;
    const keywords::KeyWord& k = words_[at_++];
    // A key word takes at most kWordBytes, which the valid layout's word field holds.
    const std::size_t bytes = k.word.size() < kWordBytes ? k.word.size() : kWordBytes;
    writeLength(out + layout.word.offset, static_cast<std::uint16_t>(bytes));
    std::memcpy(out + layout.word.offset + 2, k.word.data(), bytes);
    writeShort(out + layout.word.nullOffset, 0);
    writeShort(out + layout.isPrefix.offset, withPrefix_ && k.prefix ? 1 : 0);
    writeShort(out + layout.isPrefix.nullOffset, 0);
    return true;
}

} // namespace quarrion::udr
