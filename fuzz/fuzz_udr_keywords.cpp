// The compiled tokeniser's message handling, as the server's engine drives it: whatever the
// bytes of the input message (a length beyond the declared one, any flags, malformed UTF-8),
// it reads and writes only inside the two messages (exactly sized here, so the sanitizer sees
// any overrun), refuses exactly the texts that are not well-formed UTF-8, and otherwise writes
// the client rule's key words, each well-formed and within the word field. Any layout it calls
// valid keeps it inside the messages too.
#include "fuzz/utf8check.h"
#include "keywords/keywords.h"
#include "udr/tokeniser.h"

#include <fuzzer/FuzzedDataProvider.h>

#include <cstdint>
#include <cstring>
#include <vector>

using namespace quarrion;

namespace {

std::int16_t shortAt(const std::vector<unsigned char>& m, unsigned offset) {
    std::int16_t v;
    std::memcpy(&v, m.data() + offset, sizeof v);
    return v;
}

void putShort(std::vector<unsigned char>& m, unsigned offset, std::int16_t v) {
    std::memcpy(m.data() + offset, &v, sizeof v);
}

// The layout the engine gives PRC_TXT_KEYWORDS: each field aligned, its NULL flag after it.
udr::Layout engineLayout(unsigned declared) {
    udr::Layout l;
    l.text = {0, (2 + declared + 1) & ~1u, declared};
    l.withPrefix = {l.text.nullOffset + 2, l.text.nullOffset + 4, 2};
    l.inSize = l.withPrefix.nullOffset + 2;
    l.word = {0, 242, 240};
    l.isPrefix = {244, 246, 2};
    l.outSize = 248;
    return l;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    FuzzedDataProvider in(data, size);
    const bool anyLayout = in.ConsumeBool();
    udr::Layout layout;
    if (anyLayout) {
        // Any layout at all: the cursor may only run on the ones it calls valid.
        auto field = [&] {
            udr::Field f;
            f.offset = in.ConsumeIntegralInRange<unsigned>(0, 400);
            f.nullOffset = in.ConsumeIntegralInRange<unsigned>(0, 400);
            f.length = in.ConsumeIntegralInRange<unsigned>(0, 400);
            return f;
        };
        layout.text = field(), layout.withPrefix = field();
        layout.word = field(), layout.isPrefix = field();
        layout.inSize = in.ConsumeIntegralInRange<unsigned>(0, 400);
        layout.outSize = in.ConsumeIntegralInRange<unsigned>(0, 400);
        if (!layout.valid()) return 0;
    } else {
        layout = engineLayout(in.ConsumeIntegralInRange<unsigned>(0, 32765));
        FUZZ_CHECK(layout.valid());
    }

    std::vector<unsigned char> message(layout.inSize);
    const std::uint16_t lengthField = in.ConsumeIntegral<std::uint16_t>();
    putShort(message, layout.text.nullOffset, in.ConsumeBool() ? -1 : 0);
    putShort(message, layout.withPrefix.nullOffset, in.ConsumeBool() ? -1 : 0);
    putShort(message, layout.withPrefix.offset, in.ConsumeIntegralInRange<std::int16_t>(-1, 2));
    const std::string bytes = in.ConsumeRemainingBytesAsString();
    // The text and its length, then the flags again (in an arbitrary layout they may overlap:
    // whatever the message holds is what counts).
    std::memcpy(message.data() + layout.text.offset, &lengthField, 2);
    std::memcpy(message.data() + layout.text.offset + 2, bytes.data(),
                std::min<std::size_t>(bytes.size(), layout.text.length));

    udr::KeyWordCursor cursor;
    const udr::KeyWordCursor::Opened opened = cursor.open(message.data(), layout);
    std::vector<unsigned char> out(layout.outSize);
    std::size_t words = 0;
    while (words < 40000 && cursor.next(out.data(), layout)) {
        ++words;
        std::uint16_t length;
        std::memcpy(&length, out.data() + layout.word.offset, 2);
        FUZZ_CHECK(length <= 240);
    }
    FUZZ_CHECK(words < 40000);
    if (anyLayout) return 0;

    // The engine's layout: the results themselves.
    const bool isNull = shortAt(message, layout.text.nullOffset) != 0;
    std::uint16_t length;
    std::memcpy(&length, message.data() + layout.text.offset, 2);
    const std::string text(reinterpret_cast<const char*>(message.data() + layout.text.offset + 2),
                           std::min<std::size_t>(length, layout.text.length));
    const bool withPrefix = shortAt(message, layout.withPrefix.nullOffset) == 0 &&
                            shortAt(message, layout.withPrefix.offset) == 1;
    if (isNull) {
        FUZZ_CHECK(opened == udr::KeyWordCursor::Opened::Words && words == 0);
        return 0;
    }
    FUZZ_CHECK((opened == udr::KeyWordCursor::Opened::NotUtf8) == !fuzz::isWellFormed(text));
    if (opened == udr::KeyWordCursor::Opened::NotUtf8) {
        FUZZ_CHECK(words == 0);
        return 0;
    }
    // Again, word by word against the client's rule.
    const std::vector<keywords::KeyWord> expected = keywords::split(text);
    FUZZ_CHECK(words == expected.size());
    cursor.open(message.data(), layout);
    for (const keywords::KeyWord& k : expected) {
        std::memset(out.data(), 0xAA, out.size());
        FUZZ_CHECK(cursor.next(out.data(), layout));
        std::uint16_t wordLength;
        std::memcpy(&wordLength, out.data() + layout.word.offset, 2);
        const std::string word(reinterpret_cast<const char*>(out.data() + layout.word.offset + 2),
                               wordLength);
        FUZZ_CHECK(word == k.word);
        FUZZ_CHECK(fuzz::isWellFormed(word));
        FUZZ_CHECK(fuzz::codePoints(word) <= keywords::kMaxLength);
        FUZZ_CHECK(shortAt(out, layout.word.nullOffset) == 0);
        FUZZ_CHECK(shortAt(out, layout.isPrefix.nullOffset) == 0);
        FUZZ_CHECK(shortAt(out, layout.isPrefix.offset) == (withPrefix && k.prefix ? 1 : 0));
    }
    FUZZ_CHECK(!cursor.next(out.data(), layout));
    return 0;
}
