/*
 * Plays timed image sequences and creates, finds and tracks images for widgets. A sequence holds a
 * reference to each frame image; Update moves its position and GetCurrentImage hands out the frame
 * to draw. The factory gives each new image one reference and enters it in its register, and the
 * image's link back to the factory lets its last release remove it again. That link must be cut
 * when either side goes away first.
 */
#include "qvui_image.h"

#include <algorithm>

namespace ui {

QV_OBJECT_IMPLEMENT_ABSTRACT(IUiImage, IUiObject, 0);
QV_EVENT_MAP_NONE(IUiImage);
QV_OBJECT_IMPLEMENT(QvUiImageSequence, IUiImage, 0);
QV_EVENT_MAP_NONE(QvUiImageSequence);

void IUiImage::Update(int32_t) {}

IUiImage* IUiImage::GetCurrentImage() { return this; }

uint8_t UiImageAlphaByte(double alpha) {
    // std::clamp passes NaN through, since both of its comparisons fail; the negated test below
    // then catches it.
    const double a = std::clamp(alpha, 0.0, 1.0);
    if (!(a > 0.0)) return 255;   // NaN too
    // 0.5 gives 127 and 0.001 gives 0, so a tiny alpha is fully transparent although 0 itself
    // means opaque.
    return uint8_t(a * 255.0);
}

// ---- Sequences -------------------------------------------------------------

QvUiImageSequence::~QvUiImageSequence() {
    // An object deleted without Destroy (a test's stack object) still lets go of its frames.
    for (SFrame& frame : m_Frames) UiClear(frame.pImage);
}

void QvUiImageSequence::Destroy() {
    Reset();
    IUiImage::Destroy();
}

// A sequence has no picture of its own: frames come in through AddFrame, and each keeps its own
// opacity and source rectangle, so these four do nothing.
bool QvUiImageSequence::Load(const char*) { return false; }
bool QvUiImageSequence::LoadFromMemory(const void*, size_t) { return false; }
void QvUiImageSequence::SetAlpha(double) {}
void QvUiImageSequence::SetSourceRect(const SUiRect&) {}

void QvUiImageSequence::Update(int32_t elapsedMs) {
    if (!m_bPlaying || m_Frames.empty() || elapsedMs <= 0) return;
    // Only positive durations are stored, so every turn either ends or moves
    // on by a frame; a long step still runs at most once round the loop per
    // total duration, and a step of several loops is cut to its remainder.
    const int32_t total = GetTotalDuration();
    // Whole loops end where they began, so the cut does not change the result: with a total of
    // 150, a step of 400 becomes 150 + 100 = 250. The sum cannot exceed the original step, so it
    // cannot overflow.
    if (total > 0 && elapsedMs > total) elapsedMs = total + elapsedMs % total;
    int32_t t = elapsedMs;
    while (t > 0) {
        const int32_t remaining = GetFrameDuration(m_nCurrentFrame) - m_nElapsed;
        // A step that exactly uses up the frame moves on to the next one at 0. With frames of 50
        // and 100 and 30 already elapsed, a step of 40 uses 20 here and lands 20 into the second
        // frame.
        if (t < remaining) {
            m_nElapsed += t;
            return;
        }
        t -= std::max(remaining, 0);
        m_nCurrentFrame = m_nCurrentFrame + 1 >= int32_t(m_Frames.size()) ? 0 : m_nCurrentFrame + 1;
        m_nElapsed = 0;
    }
}

IUiImage* QvUiImageSequence::GetCurrentImage() {
    IUiImage* frame = GetCurrentFrameImage();
    return frame ? frame : this;
}

bool QvUiImageSequence::CopyFrom(const QvUiImageSequence& other) {
    if (&other == this) return true;
    // The new references are taken before the old ones are dropped, so an image that is in both
    // lists never reaches count zero in between. The name, colour and other base fields are not
    // copied.
    std::vector<SFrame> frames = other.m_Frames;
    for (SFrame& frame : frames) {
        if (frame.pImage) frame.pImage->AddRef();
    }
    std::swap(frames, m_Frames);
    for (SFrame& frame : frames) UiClear(frame.pImage);
    m_bPlaying = other.m_bPlaying;
    m_nDefaultDuration = other.m_nDefaultDuration;
    m_nCurrentFrame = other.m_nCurrentFrame;
    m_nElapsed = other.m_nElapsed;
    return true;
}

bool QvUiImageSequence::AddFrame(IUiImage* image, int32_t durationMs) {
    if (!image || durationMs < 0) return false;
    SFrame& frame = m_Frames.emplace_back();
    // The default is resolved now; changing it later leaves frames already added as they are.
    frame.nDuration = durationMs == 0 ? m_nDefaultDuration : durationMs;
    UiAssign(frame.pImage, image);
    return true;
}

void QvUiImageSequence::SetDefaultDuration(int32_t durationMs) {
    if (durationMs > 0) m_nDefaultDuration = durationMs;
}

// Unlike Pause, this loses the position, so Play then starts from the first frame.
void QvUiImageSequence::Stop() {
    m_bPlaying = false;
    m_nCurrentFrame = 0;
    m_nElapsed = 0;
}

void QvUiImageSequence::Reset() {
    m_bPlaying = true;
    m_nDefaultDuration = DEFAULT_DURATION;
    m_nCurrentFrame = 0;
    m_nElapsed = 0;
    std::vector<SFrame> frames;
    frames.swap(m_Frames);   // a releasing image may not reach back into a list being cleared
    for (SFrame& frame : frames) UiClear(frame.pImage);
}

IUiImage* QvUiImageSequence::GetFrameImage(int32_t index) const {
    return index >= 0 && index < int32_t(m_Frames.size()) ? m_Frames[size_t(index)].pImage : nullptr;
}

int32_t QvUiImageSequence::GetFrameDuration(int32_t index) const {
    return index >= 0 && index < int32_t(m_Frames.size()) ? m_Frames[size_t(index)].nDuration : 0;
}

int32_t QvUiImageSequence::GetTotalDuration() const {
    // Summed in 64 bits and capped, so many long frames cannot overflow the result.
    int64_t total = 0;
    for (const SFrame& frame : m_Frames) total += frame.nDuration;
    return int32_t(std::min<int64_t>(total, INT32_MAX));
}

// ---- The factory -------------------------------------------------------------

IUiImageFactory::~IUiImageFactory() {
    // Images that outlive the factory no longer report their last release here.
    m_Register.ForEachLive([this](IUiImage* image) {
        // Only a link that still points here is cut; an image since entered in another set keeps
        // its link.
        if (image->GetLiveSet() == this) image->SetLiveSet(nullptr);
    });
}

void IUiImageFactory::Register(IUiImage* image) {
    if (!image) return;
    m_Register.Register(image);
    image->SetLiveSet(this);
}

IUiImage* IUiImageFactory::NewImage() {
    IUiImage* image = CreateImage();
    if (!image) return nullptr;
    // CreateImage answers with count 0, so this reference is the caller's and the caller must
    // release it.
    image->AddRef();
    Register(image);
    return image;
}

IUiImage* IUiImageFactory::CreateImageSequence() {
    IUiImage* image = new QvUiImageSequence();
    image->AddRef();
    Register(image);
    return image;
}

IUiImage* IUiImageFactory::LoadImage(const char* fileName) {
    if (!fileName || !*fileName) return nullptr;
    IUiImage* image = NewImage();
    if (!image) return nullptr;
    bool loaded = image->Load(fileName);
    if (!loaded && m_pSearchPaths) {
        std::string path;
        for (const std::string& dir : *m_pSearchPaths) {
            // Nothing is put between the two parts, so a directory needs its own trailing
            // separator: "ui/" and "a.tga" give "ui/a.tga". The same image object is used for
            // every attempt.
            path.assign(dir).append(fileName);
            if (image->Load(path.c_str())) {
                loaded = true;
                break;
            }
        }
    }
    if (!loaded) {
        image->Release();   // count zero: unregistered, destroyed and deleted
        return nullptr;
    }
    return image;
}

void IUiImageFactory::UnregisterImage(IUiImage* image) {
    m_Register.Unregister(image);
    if (image && image->GetLiveSet() == this) image->SetLiveSet(nullptr);
}

// The cast holds because Register accepts only images.
void IUiImageFactory::UnregisterObject(IUiObject& object) { UnregisterImage(static_cast<IUiImage*>(&object)); }

}  // namespace ui
