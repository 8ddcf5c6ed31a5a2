#pragma once

// Records, while it lives, every write and flush that reaches a standard
// stream, one entry per call and with the thread that made it. A line that
// shows up as one write followed by a flush was written whole: no other
// thread's output can land inside it. Flushes in a row count as one.

#include <iostream>
#include <mutex>
#include <streambuf>
#include <string>
#include <thread>
#include <vector>

namespace testsupport {

class ConsoleWrites : private std::streambuf {
public:
    explicit ConsoleWrites(std::ostream& stream) : stream_(stream), saved_(stream.rdbuf(this)) { }
    ~ConsoleWrites() override { stream_.rdbuf(saved_); }
    ConsoleWrites(const ConsoleWrites&) = delete;
    ConsoleWrites& operator=(const ConsoleWrites&) = delete;

    static constexpr const char* kFlush = "<flush>";

    // This thread's writes in order, a flush as kFlush.
    std::vector<std::string> ofThisThread() const
    {
        const std::lock_guard<std::mutex> lock(mutex_);
        std::vector<std::string> result;
        for (const Entry& e : entries_)
            if (e.thread == std::this_thread::get_id())
                result.push_back(e.text);
        return result;
    }

    // Everything written, from any thread.
    std::string text() const
    {
        const std::lock_guard<std::mutex> lock(mutex_);
        std::string result;
        for (const Entry& e : entries_)
            if (e.text != kFlush)
                result += e.text;
        return result;
    }

private:
    struct Entry {
        std::thread::id thread;
        std::string text;
    };

    void record(std::string text)
    {
        const std::lock_guard<std::mutex> lock(mutex_);
        const auto thread = std::this_thread::get_id();
        // A flush right after a flush changes nothing (std::cerr flushes after every insertion).
        if (text == kFlush)
            for (auto it = entries_.rbegin(); it != entries_.rend(); ++it)
                if (it->thread == thread) {
                    if (it->text == kFlush)
                        return;
                    break;
                }
        entries_.push_back({ thread, std::move(text) });
    }
    std::streamsize xsputn(const char* s, std::streamsize n) override
    {
        record(std::string(s, static_cast<std::size_t>(n)));
        return n;
    }
    int_type overflow(int_type c) override
    {
        if (!traits_type::eq_int_type(c, traits_type::eof()))
            record(std::string(1, traits_type::to_char_type(c)));
        return traits_type::not_eof(c);
    }
    int sync() override
    {
        record(kFlush);
        return 0;
    }

    std::ostream& stream_;
    std::streambuf* saved_;
    mutable std::mutex mutex_;
    std::vector<Entry> entries_;
};

// The entries of whole lines, each written at once and flushed: line + "\n", kFlush.
inline std::vector<std::string> wholeLines(const std::vector<std::string>& lines)
{
    std::vector<std::string> result;
    for (const std::string& line : lines) {
        result.push_back(line + '\n');
        result.push_back(ConsoleWrites::kFlush);
    }
    return result;
}

} // namespace testsupport
