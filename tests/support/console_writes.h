#pragma once

// Records, while it lives, every write and flush that reaches std::cout or
// std::cerr, one entry per call and with the thread that made it; what it
// records does not reach the terminal. A line that shows up as one write
// followed by a flush was written whole: no other thread's output can land
// inside it. Flushes in a row count as one.
//
// The program writes to the console through these two streams alone, from
// any thread. Each stream gets its recorder before main, before any thread,
// and keeps it for the life of the process: a capture that begins or ends
// while another thread writes only changes, under a lock, where its writes go.

#include <gtest/gtest.h>

#include <iostream>
#include <mutex>
#include <stdexcept>
#include <streambuf>
#include <string>
#include <thread>
#include <vector>

namespace testsupport {

class ConsoleWrites;

namespace detail {

// Stands between a standard stream and its buffer: passes writes through,
// or, while a capture of that stream lives, gives them to the capture.
class ConsoleRecorder : private std::streambuf {
public:
    explicit ConsoleRecorder(std::ostream& stream) : passThrough_(stream.rdbuf(this)) { }

    // The recorder of std::cout or std::cerr; made once, never destroyed,
    // since the program may still write at exit.
    static ConsoleRecorder& of(std::ostream& stream)
    {
        static ConsoleRecorder& out = *new ConsoleRecorder(std::cout);
        static ConsoleRecorder& err = *new ConsoleRecorder(std::cerr);
        if (&stream != &std::cout && &stream != &std::cerr)
            throw std::invalid_argument("ConsoleWrites records std::cout and std::cerr only");
        return &stream == &std::cout ? out : err;
    }

    // Makes `capture` the receiver of this stream's writes; returns the one before.
    ConsoleWrites* swap(ConsoleWrites* capture)
    {
        const std::lock_guard<std::mutex> lock(mutex_);
        ConsoleWrites* previous = capture_;
        capture_ = capture;
        return previous;
    }

    // Writes straight to the stream's own buffer, past any capture.
    void passOn(const std::string& text)
    {
        const std::lock_guard<std::mutex> lock(mutex_);
        passThrough_->sputn(text.data(), static_cast<std::streamsize>(text.size()));
        passThrough_->pubsync();
    }

private:
    void record(std::string text);
    std::streamsize xsputn(const char* s, std::streamsize n) override
    {
        const std::lock_guard<std::mutex> lock(mutex_);
        if (!capture_)
            return passThrough_->sputn(s, n);
        record(std::string(s, static_cast<std::size_t>(n)));
        return n;
    }
    int_type overflow(int_type c) override
    {
        if (traits_type::eq_int_type(c, traits_type::eof()))
            return traits_type::not_eof(c);
        const std::lock_guard<std::mutex> lock(mutex_);
        if (!capture_)
            return passThrough_->sputc(traits_type::to_char_type(c));
        record(std::string(1, traits_type::to_char_type(c)));
        return c;
    }
    int sync() override;

    std::streambuf* passThrough_;
    std::mutex mutex_;
    ConsoleWrites* capture_ = nullptr;
};

// Before main: the program's threads only ever see the recorders.
inline ConsoleRecorder& coutRecorder = ConsoleRecorder::of(std::cout);
inline ConsoleRecorder& cerrRecorder = ConsoleRecorder::of(std::cerr);

} // namespace detail

class ConsoleWrites {
public:
    // `stream` is std::cout or std::cerr.
    explicit ConsoleWrites(std::ostream& stream) : recorder_(detail::ConsoleRecorder::of(stream))
    {
        previous_ = recorder_.swap(this);
    }
    // Gives the stream back; after a failed test it shows what was captured.
    ~ConsoleWrites()
    {
        recorder_.swap(previous_);
        if (testing::Test::HasFailure() && !all_.empty())
            recorder_.passOn("--- captured console output ---\n" + all_ + "--- end of captured output ---\n");
    }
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

    // Everything written, as text() has it, and forgets it: what comes after
    // starts afresh.
    std::string take()
    {
        std::string result = text();
        const std::lock_guard<std::mutex> lock(mutex_);
        entries_.clear();
        return result;
    }

private:
    friend class detail::ConsoleRecorder;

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
        if (text != kFlush)
            all_ += text;
        entries_.push_back({ thread, std::move(text) });
    }

    detail::ConsoleRecorder& recorder_;
    ConsoleWrites* previous_ = nullptr;
    mutable std::mutex mutex_;
    std::vector<Entry> entries_;
    std::string all_; // kept past take(), for the report of a failed test
};

namespace detail {

inline void ConsoleRecorder::record(std::string text)
{
    capture_->record(std::move(text));
}

inline int ConsoleRecorder::sync()
{
    const std::lock_guard<std::mutex> lock(mutex_);
    if (!capture_)
        return passThrough_->pubsync();
    record(ConsoleWrites::kFlush);
    return 0;
}

} // namespace detail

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
