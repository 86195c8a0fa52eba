// Inputs for the compression tests and benchmarks, made by a seeded generator
// instead of read from books: English-like text (a vocabulary whose word
// frequencies fall off as in English, sentences, quotes, wrapped lines and
// paragraphs), binary-like records (a spreadsheet's or a program's mix of small
// integers, labels, zero padding and noise) and highly repetitive rows (a
// scanned page). Integer arithmetic only and no std:: distributions, so every
// machine and library makes the same bytes: tests pin the CRC-32 of what the
// compressors make of them. tests/sample_data_main.cpp gives the same bytes to
// the python tests and benchmarks.
#pragma once
#include <algorithm>
#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

namespace zun::sample {

using Bytes = std::vector<uint8_t>;

// splitmix64: one 64-bit state, the same sequence everywhere.
class Rng {
public:
    explicit Rng(uint64_t seed) : m_state(seed) {}
    uint64_t next() {
        uint64_t z = (m_state += 0x9E3779B97F4A7C15ull);
        z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
        z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
        return z ^ (z >> 31);
    }
    // 0 .. n-1
    uint32_t below(uint32_t n) { return uint32_t(((next() >> 32) * n) >> 32); }
    uint32_t between(uint32_t lo, uint32_t hi) { return lo + below(hi - lo + 1); }
    bool one_in(uint32_t n) { return below(n) == 0; }

private:
    uint64_t m_state;
};

// The vocabulary in order of frequency: the commonest English words, then
// made-up words of one to three syllables. Word r is drawn with a weight
// proportional to 1 / (r + 3), as word counts in English fall off.
class Vocabulary {
public:
    Vocabulary() {
        static const char* const common[] = {
            "the", "of", "and", "to", "a", "in", "that", "is", "was", "he", "for", "it", "with",
            "as", "his", "on", "be", "at", "by", "I", "this", "had", "not", "are", "but", "from",
            "or", "have", "an", "they", "which", "one", "you", "were", "her", "all", "she",
            "there", "would", "their", "we", "him", "been", "has", "when", "who", "will", "more",
            "no", "if", "out", "so", "said", "what", "up", "its", "about", "into", "than", "them",
            "can", "only", "other", "new", "some", "could", "time", "these", "two", "may", "then",
            "do", "first", "any", "my", "now", "such", "like", "our", "over", "man", "me", "even",
            "most", "made", "after", "also", "did", "many", "before", "must", "through", "back",
            "years", "where", "much", "your", "way", "well", "down", "should", "because", "each",
            "just", "those", "people", "how", "too", "little", "state", "good", "very", "make",
            "world", "still", "own", "see", "men", "work", "long", "get", "here", "between",
            "both", "life", "being", "under", "never", "day", "same", "another", "know", "while",
            "last", "might", "us", "great", "old", "year", "off", "come", "since", "against", "go",
            "came", "right", "used", "take", "three", "house", "king", "upon", "thought", "again",
            "hand", "night", "eyes", "heart", "head", "door", "without", "away", "once", "nothing"};
        static const char* const onsets[] = {"", "b", "c", "d", "f", "g", "h", "l", "m", "n",
                                             "p", "r", "s", "t", "w", "th", "st", "ch", "sh",
                                             "br", "tr", "gr", "pl", "cl", "fr", "wh", "sp"};
        static const char* const vowels[] = {"a", "e", "i", "o", "u", "ea", "ou", "ai", "ee",
                                             "oo", "a", "e", "i", "o", "y"};
        static const char* const codas[] = {"", "", "", "n", "r", "s", "t", "d", "l", "ng",
                                            "st", "nd", "ll", "ck", "m", "rd", "nt"};
        static const char* const endings[] = {"", "", "", "", "", "", "", "", "s", "s", "ed",
                                              "ing", "ly", "er", "tion", "ness"};
        for (const char* w : common) m_words.emplace_back(w);
        Rng rng(0x5EED);
        while (m_words.size() < k_size) {
            std::string w;
            const uint32_t roll = rng.below(10), syllables = roll < 5 ? 1 : roll < 9 ? 2 : 3;
            for (uint32_t i = 0; i < syllables; i++) {
                w += onsets[rng.below(std::size(onsets))];
                w += vowels[rng.below(std::size(vowels))];
                w += codas[rng.below(std::size(codas))];
            }
            w += endings[rng.below(std::size(endings))];
            m_words.push_back(std::move(w));
        }
        uint64_t total = 0;
        for (uint32_t r = 0; r < k_size; r++) m_cumulative.push_back(total += 100000000u / (r + 3));
        // Words that keep company ("said the king"): phrases drawn as words are.
        for (uint32_t i = 0; i < k_phrases; i++) {
            std::string p = draw(rng);
            for (uint32_t n = rng.between(1, 3); n > 0; n--) p += ' ' + draw(rng);
            m_phrases.push_back(std::move(p));
        }
    }
    // A phrase, the commoner ones more often.
    const std::string& phrase(Rng& rng) const { return m_phrases[rng.below(rng.between(1, k_phrases))]; }
    const std::string& draw(Rng& rng) const {
        const uint64_t at = rng.next() % m_cumulative.back();
        const auto it = std::upper_bound(m_cumulative.begin(), m_cumulative.end(), at);
        return m_words[size_t(it - m_cumulative.begin())];
    }
    static const Vocabulary& get() {
        static const Vocabulary v;
        return v;
    }

private:
    static constexpr size_t k_size = 8000;
    static constexpr uint32_t k_phrases = 400;
    std::vector<std::string> m_words, m_phrases;
    std::vector<uint64_t> m_cumulative;
};

// Paragraphs of sentences wrapped at 64 to 76 columns, a blank line between
// paragraphs and a chapter heading now and then.
inline Bytes text(size_t size, uint64_t seed) {
    const Vocabulary& vocabulary = Vocabulary::get();
    Rng rng(seed);
    std::string out, line;
    uint32_t width = 70, paragraphs = 0, chapter = 0;
    auto put = [&](std::string_view words) {
        for (size_t at = 0, end; at < words.size(); at = end + 1) {
            end = std::min(words.find(' ', at), words.size());
            if (!line.empty() && line.size() + 1 + (end - at) > width) {
                out += line;
                out += '\n';
                line.clear();
            }
            if (!line.empty()) line += ' ';
            line += words.substr(at, end - at);
        }
    };
    while (out.size() < size) {
        if (paragraphs++ % 40 == 0) out += "CHAPTER " + std::to_string(++chapter) + "\n\n";
        width = rng.between(64, 76);
        for (uint32_t sentences = rng.between(1, 9); sentences > 0; sentences--) {
            const bool quoted = rng.one_in(6);
            const uint32_t words = rng.between(2, 12) + rng.between(2, 12);
            for (uint32_t i = 0; i < words; i++) {
                std::string w = rng.one_in(5) ? vocabulary.phrase(rng) : vocabulary.draw(rng);
                if ((i == 0 || rng.one_in(40)) && w[0] >= 'a' && w[0] <= 'z') w[0] = char(w[0] - 'a' + 'A');
                if (i == 0 && quoted) w.insert(0, 1, '"');
                if (i + 1 == words) {
                    const uint32_t end = rng.below(20);
                    w += end < 2 ? '?' : end < 3 ? '!' : '.';
                    if (quoted) w += '"';
                } else if (rng.one_in(9)) {
                    w += rng.one_in(8) ? ';' : ',';
                }
                put(w);
            }
        }
        out += line;
        out += "\n\n";
        line.clear();
    }
    out.resize(size);
    return Bytes(out.begin(), out.end());
}

// Records as a spreadsheet or an object file holds them: a type and a length,
// counters and small little-endian numbers, short labels, zero padding, and
// now and then a run of noise (packed data).
inline Bytes binary(size_t size, uint64_t seed) {
    const Vocabulary& vocabulary = Vocabulary::get();
    Rng rng(seed);
    Bytes out;
    auto u16 = [&](uint32_t v) { out.push_back(uint8_t(v)), out.push_back(uint8_t(v >> 8)); };
    auto u32 = [&](uint32_t v) { u16(v & 0xFFFF), u16(v >> 16); };
    uint32_t row = 0;
    while (out.size() < size) {
        const uint32_t kind = rng.below(20);
        if (kind < 13) {  // a row of numbers
            const uint32_t cells = rng.between(1, 8);
            u16(0x0203), u16(4 + 6 * cells), u16(row++), u16(cells);
            for (uint32_t c = 0; c < cells; c++) {
                u16(c);
                u32(rng.one_in(4) ? rng.below(100000) : rng.below(40) * 25);
            }
        } else if (kind < 16) {  // a label
            const std::string& w = vocabulary.draw(rng);
            u16(0x0204), u16(uint32_t(w.size()) + 1), out.push_back(uint8_t(w.size()));
            out.insert(out.end(), w.begin(), w.end());
        } else if (kind < 18) {  // padding
            out.insert(out.end(), rng.between(8, 400), 0);
        } else if (kind < 19) {  // a table of rising offsets
            uint32_t at = rng.below(4096);
            for (uint32_t n = rng.between(4, 60); n > 0; n--) u32(at += rng.between(1, 90));
        } else {  // packed data
            for (uint32_t n = rng.between(16, 120); n > 0; n--) out.push_back(uint8_t(rng.next()));
        }
    }
    out.resize(size);
    return out;
}

// Rows of 216 bytes (a 1728-dot line of a scanned page): mostly blank, each
// row often the one before it, sometimes with a few bytes changed or a new
// set of black runs.
inline Bytes repetitive(size_t size, uint64_t seed) {
    Rng rng(seed);
    Bytes out, row(216, 0);
    while (out.size() < size) {
        const uint32_t change = rng.below(10);
        if (change < 4) {
            for (uint32_t n = rng.between(1, 4); n > 0; n--) row[rng.below(216)] = uint8_t(rng.next());
        } else if (change < 6) {
            std::fill(row.begin(), row.end(), 0);
            for (uint32_t n = rng.below(12); n > 0; n--) {
                const uint32_t at = rng.below(216);
                const uint8_t ink = rng.one_in(2) ? 0xFF : uint8_t(rng.next());
                std::fill(row.begin() + at, row.begin() + std::min(216u, at + rng.between(1, 20)), ink);
            }
        }
        out.insert(out.end(), row.begin(), row.end());
    }
    out.resize(size);
    return out;
}

enum class Kind { text, binary, repetitive };

inline Bytes make(Kind kind, size_t size, uint64_t seed) {
    switch (kind) {
    case Kind::text: return text(size, seed);
    case Kind::binary: return binary(size, seed);
    case Kind::repetitive: return repetitive(size, seed);
    }
    return {};
}

// The inputs the compression tests share, in the sizes and kinds of a
// classic compression corpus (2.2 MB in all).
struct Named {
    const char* name;
    Kind kind;
    size_t size;
    uint64_t seed;
};
inline constexpr Named k_set[] = {
    {"text-4k", Kind::text, 4000, 1},
    {"text-11k", Kind::text, 11000, 2},
    {"text-150k", Kind::text, 150000, 3},
    {"text-480k", Kind::text, 480000, 4},
    {"binary-38k", Kind::binary, 38000, 5},
    {"binary-1m", Kind::binary, 1000000, 6},
    {"repetitive-500k", Kind::repetitive, 500000, 7},
};
// A long text for benchmarks, the size of a large book.
inline constexpr Named k_book = {"text-4m", Kind::text, 4000000, 8};

inline Bytes make(const Named& n) { return make(n.kind, n.size, n.seed); }

// The set concatenated in its order.
inline Bytes whole_set() {
    Bytes all;
    for (const Named& n : k_set) {
        const Bytes b = make(n);
        all.insert(all.end(), b.begin(), b.end());
    }
    return all;
}

}  // namespace zun::sample
