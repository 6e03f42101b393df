#pragma once
// Reference-counted pointers to shared engine objects (loggers, outputs,
// processes). The count lives in a separate counter block that owns the
// object; every copy shares the block. The count is not atomic: a block
// belongs to one thread at a time, or its users guard it themselves.
#include <cstdint>
#include <type_traits>

namespace qv_base {

template <class T>
class IRefCount {
public:
    virtual void AddRef() = 0;
    virtual void Release() = 0;
    virtual T* Get() = 0;

protected:
    virtual ~IRefCount() = default;
};

template <class T>
class IRefCountImpl : public IRefCount<T> {
public:
    void AddRef() override { ++count; }
    void Release() override {
        if (--count < 1) Destroy();
    }
    // The default serves a T that counts itself: the counter is the object.
    T* Get() override {
        if constexpr (std::is_base_of_v<IRefCountImpl<T>, T>)
            return static_cast<T*>(this);
        else
            return nullptr;
    }
    int32_t GetCount() const { return count; }

protected:
    virtual void Destroy() {
        if (T* object = Get()) delete object;
    }

    int32_t count = 0;
};

template <class T>
class SmartPtr {
public:
    // The counter block of one object: the last Release deletes the block,
    // and the block's destructor deletes the object.
    class RefCounter final : public IRefCountImpl<T> {
    public:
        explicit RefCounter(T* p) : object(p) {}
        ~RefCounter() override {
            if (T* p = Get()) delete p;
        }
        T* Get() override { return object; }

    protected:
        void Destroy() override { delete this; }

    private:
        T* object;
    };

    SmartPtr() = default;
    // Takes ownership of p; p must not be held by another SmartPtr already.
    explicit SmartPtr(T* p) { Reset(p); }
    SmartPtr(const SmartPtr& other) { Assign(other.counter); }
    SmartPtr& operator=(const SmartPtr& other) {
        Assign(other.counter);
        return *this;
    }
    SmartPtr& operator=(IRefCount<T>* held) {
        Assign(held);
        return *this;
    }
    virtual ~SmartPtr() {
        IRefCount<T>* old = counter;
        counter = nullptr;
        if (old) old->Release();
    }

    void Reset(T* p = nullptr) {
        IRefCount<T>* old = counter;
        if (p) {
            auto* block = new RefCounter(p);
            block->AddRef();
            counter = block;
        } else {
            counter = nullptr;
        }
        if (old) old->Release();
    }

    T* Get() const { return counter ? counter->Get() : nullptr; }
    T* operator->() const { return Get(); }
    T& operator*() const { return *Get(); }
    bool IsNull() const { return !counter || !counter->Get(); }
    explicit operator bool() const { return !IsNull(); }
    IRefCount<T>* GetCounter() const { return counter; }

private:
    void Assign(IRefCount<T>* other) {
        // Add before release, so that assigning a pointer to itself is safe.
        if (other) other->AddRef();
        IRefCount<T>* old = counter;
        counter = other;
        if (old) old->Release();
    }

    IRefCount<T>* counter = nullptr;
};

}  // namespace qv_base
