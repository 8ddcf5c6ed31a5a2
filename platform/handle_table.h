#pragma once

#include <cstdint>
#include <memory>
#include <mutex>
#include <unordered_map>

namespace platform {

// Maps the handles handed out to callers onto descriptors. Handles are never
// reused, so a stale handle finds nothing instead of a file descriptor that the
// kernel has meanwhile given to someone else. A caller keeps the descriptor
// alive (and its fd open) for as long as it holds the shared_ptr, so closing a
// handle while another thread blocks on it never closes the fd under it.
template <typename Descriptor> class HandleTable {
public:
    std::intptr_t add(std::shared_ptr<Descriptor> descriptor)
    {
        std::lock_guard lock(mutex_);
        const std::intptr_t handle = next_++;
        entries_.emplace(handle, std::move(descriptor));
        return handle;
    }

    std::shared_ptr<Descriptor> find(std::intptr_t handle) const
    {
        std::lock_guard lock(mutex_);
        const auto it = entries_.find(handle);
        return it == entries_.end() ? nullptr : it->second;
    }

    // Removes the handle; the descriptor lives on while others still hold it.
    std::shared_ptr<Descriptor> take(std::intptr_t handle)
    {
        std::lock_guard lock(mutex_);
        const auto it = entries_.find(handle);
        if (it == entries_.end())
            return nullptr;
        auto descriptor = std::move(it->second);
        entries_.erase(it);
        return descriptor;
    }

private:
    mutable std::mutex mutex_;
    // Far above any fd number, so a handle is never mistaken for one.
    std::intptr_t next_ = 0x10000;
    std::unordered_map<std::intptr_t, std::shared_ptr<Descriptor>> entries_;
};

} // namespace platform
