/*
 * Tracks live images by address: each call looks the pointer up before touching the set, so where
 * the assertion throws, the set is still as it was.
 */
#include "qvui_image_register.h"

#include "qv_log.h"

namespace ui {

void QvUiImageRegister::Register(IUiImage* image) {
    if (!image) return;
    const auto iterFinder = m_LiveImages.find(image);
    if (iterFinder != m_LiveImages.end()) qv_base::qvAssertFailed("iterFinder==m_LiveImages.end()", __FILE__, __LINE__);
    m_LiveImages.insert(image);
}

void QvUiImageRegister::Unregister(IUiImage* image) {
    const auto iterFinder = m_LiveImages.find(image);
    if (iterFinder == m_LiveImages.end()) qv_base::qvAssertFailed("iterFinder!=m_LiveImages.end()", __FILE__, __LINE__);
    m_LiveImages.erase(iterFinder);
}

}  // namespace ui
