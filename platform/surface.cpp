/*
 * Keeps a window's pixels in one block, taken from the memory set or, where that gives none, from
 * the surface's own vector. resize and setMemory both go through reallocate, which fills the new
 * block and copies into it before the old one is given up. Changes gather in one dirty box until
 * takeDirty empties it.
 */
#include "platform/surface.hpp"

#include <algorithm>

namespace velmora::platform {

void Surface::resize(std::int32_t width, std::int32_t height) {
    width = std::max(width, 0);
    height = std::max(height, 0);
    if (width == width_ && height == height_) {
        return;
    }
    reallocate(width, height);
    markAllDirty();
}

Surface::~Surface() {
    if (owner_ != nullptr) {
        owner_->release(pixels_);
    }
}

void Surface::setMemory(PixelMemory* memory) {
    if (memory != memory_) {
        memory_ = memory;
        reallocate(width_, height_);
    }
}

void Surface::reallocate(std::int32_t width, std::int32_t height) {
    const std::size_t count = static_cast<std::size_t>(width) * height;
    Pixel* next = memory_ != nullptr && count > 0 ? memory_->acquire(count) : nullptr;
    PixelMemory* nextOwner = next != nullptr ? memory_ : nullptr;
    std::vector<Pixel> nextOwn;
    if (next == nullptr) {
        nextOwn.assign(count, kOpaque);
        next = nextOwn.data();
    } else {
        std::fill_n(next, count, kOpaque);
    }
    const std::int32_t keepW = std::min(width, width_);
    const std::int32_t keepH = std::min(height, height_);
    for (std::int32_t y = 0; y < keepH && keepW > 0; ++y) {
        std::copy_n(pixels_ + static_cast<std::ptrdiff_t>(y) * width_, keepW,
                    next + static_cast<std::ptrdiff_t>(y) * width);
    }
    // Released only now, because the copy above reads the old block. It goes back to owner_, since
    // memory_ may already be a different one.
    if (owner_ != nullptr) {
        owner_->release(pixels_);
    }
    owner_ = nextOwner;
    // Moving a vector keeps its buffer, so `next` stays valid.
    own_ = std::move(nextOwn);
    pixels_ = next;
    width_ = width;
    height_ = height;
}

PixelRect Surface::clipped(const PixelRect& rect) const {
    const PixelRect r{std::max(rect.left, 0), std::max(rect.top, 0), std::min(rect.right, width()),
                      std::min(rect.bottom, height())};
    // A rectangle wholly outside has crossed edges after clipping; it becomes the default one.
    return r.empty() ? PixelRect{} : r;
}

void Surface::grow(const PixelRect& rect) {
    dirty_ = dirty_.united(clipped(rect));
}

PixelRect Surface::takeDirty() {
    const PixelRect taken = dirty_;
    dirty_ = {};
    return taken;
}

}  // namespace velmora::platform
