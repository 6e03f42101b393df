/*
 * Threads every scene object onto one of two circular intrusive lists, loaded and not loaded,
 * through a link held inside the object, so changing lists allocates nothing. The constructor
 * files an object as not loaded, SetLoaded moves it across, and the destructor unlinks it. A walk
 * begins at FirstLoaded or FirstNotLoaded and goes on with NextInState, which chooses the head to
 * stop at from the object's loaded flag.
 */
#include "kbx_obj.h"

#include "kbx_scene_graph.h"
#include "kbxb_scene.h"

namespace {

KbxObjLink& LoadedList() {
    static KbxObjLink head;
    return head;
}

KbxObjLink& NotLoadedList() {
    static KbxObjLink head;
    return head;
}

// The ring closes at its head, which has no owner, so reaching the head means the end; an empty
// list gives null at once.
KbxObject* OwnerAfter(const KbxObjLink* node, const KbxObjLink& head) {
    const KbxObjLink* next = node->m_pNext;
    return next == &head ? nullptr : next->m_pOwner;
}

// "Objects not all deleted."
constexpr char OBJECTS_LEFT[] =
    "KbxObject::StaticShutdown: \xCE\xEF\xBC\xFE\xCE\xB4\xC8\xAB\xB2\xBF\xC9\xBE\xB3\xFD\xA1\xA3\n";

}  // namespace

void KbxObjLink::LinkBefore(KbxObjLink* head) {
    Unlink();
    m_pNext = head;
    m_pPrev = head->m_pPrev;
    head->m_pPrev->m_pNext = this;
    head->m_pPrev = this;
}

// Ends by pointing the node at itself, so unlinking a lone node again changes nothing.
void KbxObjLink::Unlink() {
    m_pPrev->m_pNext = m_pNext;
    m_pNext->m_pPrev = m_pPrev;
    m_pNext = m_pPrev = this;
}

KbxObject::KbxObject() {
    m_stateLink.m_pOwner = this;
    m_stateLink.LinkBefore(&NotLoadedList());
}

KbxObject::~KbxObject() { m_stateLink.Unlink(); }

bool KbxObject::MarkVisited(int32_t pass) {
    if (m_iPassStamp == pass) return false;
    m_iPassStamp = pass;
    return true;
}

bool KbxObject::MarkVisited() {
    auto* graph = dynamic_cast<KbxSceneGraph*>(m_pScene);
    return graph == nullptr || MarkVisited(graph->GetPickPass());
}

void KbxObject::SetLoaded(bool loaded) {
    // Without this return an object already in the right list would lose its place and move to the
    // end.
    if (m_bLoaded == uint8_t(loaded)) return;
    m_bLoaded = uint8_t(loaded);
    m_stateLink.LinkBefore(loaded ? &LoadedList() : &NotLoadedList());
}

KbxObject* KbxObject::FirstLoaded() { return OwnerAfter(&LoadedList(), LoadedList()); }

KbxObject* KbxObject::FirstNotLoaded() { return OwnerAfter(&NotLoadedList(), NotLoadedList()); }

// Take the next object before calling SetLoaded on this one, or the walk continues in the other
// list.
KbxObject* KbxObject::NextInState() const {
    return OwnerAfter(&m_stateLink, m_bLoaded ? LoadedList() : NotLoadedList());
}

void KbxObject::StaticShutdown() {
    for (KbxObjLink* head : {&LoadedList(), &NotLoadedList()}) {
        if (!head->IsLinked()) continue;
        KbxSceneError(OBJECTS_LEFT);
        // The objects keep their nodes; each node is made lone so that their
        // destructors later unlink nothing but themselves.
        for (KbxObjLink* node = head->m_pNext; node != head;) {
            KbxObjLink* next = node->m_pNext;
            node->m_pNext = node->m_pPrev = node;
            node = next;
        }
        head->m_pNext = head->m_pPrev = head;
    }
}
