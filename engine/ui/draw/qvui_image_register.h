#pragma once
// QvUiImageRegister: the set of live images of an image factory. Registering
// an image twice, or unregistering one that is not live, breaks the reference
// counting somewhere: both raise the engine's assertion. Main thread only.
#include <cstddef>
#include <unordered_set>

namespace ui {

class IUiImage;

class QvUiImageRegister final {
public:
    // A null image is ignored.
    void Register(IUiImage* image);
    void Unregister(IUiImage* image);
    bool IsLive(const IUiImage* image) const { return m_LiveImages.count(const_cast<IUiImage*>(image)) != 0; }
    size_t GetLiveCount() const { return m_LiveImages.size(); }
    template <class F>
    void ForEachLive(F&& f) const {
        for (IUiImage* image : m_LiveImages) f(image);
    }

private:
    std::unordered_set<IUiImage*> m_LiveImages;
};

}  // namespace ui
