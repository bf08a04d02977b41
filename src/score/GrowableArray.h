// The checked growable array of the score side: the score's event list, the MIDI file's tracks,
// events and message bytes, and the working arrays of the performance rules. An access outside the
// array prints "Error: accessing invalid array location <i> Maximum is <count - 1>" on the error
// stream and fails (a null element): nothing outside the array is ever read or written.
#pragma once

#include <cstddef>
#include <cstdint>
#include <utility>
#include <vector>

namespace growablearray {
// Prints the error line of a refused access.
void ReportInvalidAccess(int index, int count);
} // namespace growablearray

template <class T> class CGrowableArray {
public:
    CGrowableArray() = default;
    // count = capacity = size, not growable.
    CGrowableArray(int size, int growStep) : growStep_(growStep)
    {
        if (size > 0) {
            items_.resize(static_cast<std::size_t>(size));
            count_ = size;
        }
    }
    // Room for exactly the other's elements; flags, grow step and maximum are copied.
    CGrowableArray(const CGrowableArray& other)
        : count_(other.count_), items_(other.items_.begin(), other.items_.begin() + other.count_),
          growable_(other.growable_), growStep_(other.growStep_), maximum_(other.maximum_)
    {
    }
    CGrowableArray& operator=(const CGrowableArray& other)
    {
        if (this != &other) {
            CGrowableArray copy(other);
            *this = std::move(copy);
        }
        return *this;
    }
    CGrowableArray(CGrowableArray&&) noexcept = default;
    CGrowableArray& operator=(CGrowableArray&&) noexcept = default;

    // Element i for 0 <= i < count; on a growable array i = count adds a slot. Any other index
    // prints the error line and gives null; so does a growth past the maximum (without a line).
    T* ElementAt(int i)
    {
        if (i >= 0 && i < count_)
            return &items_[static_cast<std::size_t>(i)];
        if (growable_ && i == count_) {
            if (count_ == GetCapacity() && !Grow(0))
                return nullptr;
            ++count_;
            return &items_[static_cast<std::size_t>(i)];
        }
        growablearray::ReportInvalidAccess(i, count_);
        return nullptr;
    }
    // Read-only access: 0 <= i < count, else the error line and null.
    const T* ElementAt(int i) const
    {
        if (i >= 0 && i < count_)
            return &items_[static_cast<std::size_t>(i)];
        growablearray::ReportInvalidAccess(i, count_);
        return nullptr;
    }

    // Stores at the end, growing by the grow step when full; 0 when the maximum refuses the growth.
    int Append(const T& element)
    {
        if (count_ == GetCapacity() && !Grow(0))
            return 0;
        items_[static_cast<std::size_t>(count_++)] = element;
        return 1;
    }
    // Stores at i (0 <= i <= count), moving the elements from i on one place up; 0 when refused.
    int InsertAt(const T& element, int i)
    {
        if (i < 0 || i > count_) {
            growablearray::ReportInvalidAccess(i, count_);
            return 0;
        }
        if (count_ == GetCapacity() && !Grow(0))
            return 0;
        for (int k = count_; k > i; --k)
            items_[static_cast<std::size_t>(k)] = std::move(items_[static_cast<std::size_t>(k - 1)]);
        items_[static_cast<std::size_t>(i)] = element;
        ++count_;
        return 1;
    }
    // Adds n slots (the grow step for n <= 0); 0 when the capacity would pass a non-zero maximum.
    int Grow(int n)
    {
        const int64_t step = n > 0 ? n : (growStep_ > 0 ? growStep_ : 1);
        const int64_t capacity = static_cast<int64_t>(GetCapacity()) + step;
        if ((maximum_ > 0 && capacity > maximum_) || capacity > INT32_MAX)
            return 0;
        items_.resize(static_cast<std::size_t>(capacity));
        return 1;
    }
    // Room for at least n elements without changing the count (a hint; refused past the maximum).
    int Reserve(int n) { return n <= GetCapacity() ? 1 : Grow(n - GetCapacity()); }
    // Drops the element at i, moving the later ones down; 0 for an index outside the array.
    int RemoveAt(int i)
    {
        if (i < 0 || i >= count_) {
            growablearray::ReportInvalidAccess(i, count_);
            return 0;
        }
        for (int k = i; k + 1 < count_; ++k)
            items_[static_cast<std::size_t>(k)] = std::move(items_[static_cast<std::size_t>(k + 1)]);
        items_[static_cast<std::size_t>(--count_)] = T();
        return 1;
    }

    int GetCount() const { return count_; }
    int GetCapacity() const { return static_cast<int>(items_.size()); }
    bool IsGrowable() const { return growable_; }
    void SetGrowable(bool growable) { growable_ = growable; }
    int GetGrowStep() const { return growStep_; }
    void SetGrowStep(int step) { growStep_ = step; }
    int GetMaximum() const { return maximum_; }
    void SetMaximum(int maximum) { maximum_ = maximum; }
    // Items released, count and capacity 0.
    void Clear()
    {
        items_.clear();
        items_.shrink_to_fit();
        count_ = 0;
    }

    // The elements in use, for range loops.
    T* begin() { return items_.data(); }
    T* end() { return items_.data() + count_; }
    const T* begin() const { return items_.data(); }
    const T* end() const { return items_.data() + count_; }

private:
    int count_ = 0;
    std::vector<T> items_; // capacity slots
    bool growable_ = false;
    int growStep_ = 8;
    int maximum_ = 0;
};
