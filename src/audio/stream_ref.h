#pragma once
// The holders of streams and sinks: both are reference counted and shared through these.
#include <utility>

namespace aircaster {

class AudioStream;
class AudioSink;

// Holds one reference-counted object (an AudioStream or AudioSink). Taking hold increments
// the count; releasing decrements it and deletes the object at 0; assigning takes hold of
// the new object before releasing the old one.
template <class T>
class StreamRefOf {
public:
    StreamRefOf() = default;
    // Takes hold of `object` (which may be null); a freshly made object ends up held once.
    explicit StreamRefOf(T* object) { hold(object); }
    StreamRefOf(const StreamRefOf& other) { hold(other.object_); }
    StreamRefOf(StreamRefOf&& other) noexcept : object_(std::exchange(other.object_, nullptr)) {}
    template <class U>
    StreamRefOf(const StreamRefOf<U>& other) {
        hold(other.get());
    }
    ~StreamRefOf() { release(); }

    StreamRefOf& operator=(const StreamRefOf& other) {
        assign(other.object_);
        return *this;
    }
    StreamRefOf& operator=(StreamRefOf&& other) noexcept {
        if (this != &other) {
            release();
            object_ = std::exchange(other.object_, nullptr);
        }
        return *this;
    }

    // Takes hold of `object`, then releases the one held before.
    void assign(T* object) {
        T* old = object_;
        hold(object);
        object_ = object;
        if (old && old->dropRef()) delete old;
    }
    // Releases the held object, leaving the holder empty.
    void release() {
        T* old = std::exchange(object_, nullptr);
        if (old && old->dropRef()) delete old;
    }

    T* get() const { return object_; }
    T* operator->() const { return object_; }
    T& operator*() const { return *object_; }
    explicit operator bool() const { return object_ != nullptr; }

private:
    void hold(T* object) {
        if (object) object->addRef();
        object_ = object;
    }

    T* object_ = nullptr;
};

using StreamRef = StreamRefOf<AudioStream>;
using SinkRef = StreamRefOf<AudioSink>;

// Makes a stream (or sink) and returns it held once.
template <class S, class... Args>
StreamRefOf<S> makeRef(Args&&... args) {
    return StreamRefOf<S>(new S(std::forward<Args>(args)...));
}

}  // namespace aircaster
