#pragma once
// QV_ActorInstance: one placed, animated use of an actor. Every live actor
// instance hangs in one tree below the actor engine's two roots: the children
// of the active root advance every frame, those of the inactive root do not.
// This is the tree and the clock of an instance; drawing and posing build on
// it. Main thread only.
#include "qv_object_data.h"

#include <cstdint>

namespace qv_base {

class QV_ActorInstance : public QV_ObjectInst {
public:
    QV_ActorInstance() = default;
    // Unlinks itself and deletes its children (they belong to it).
    ~QV_ActorInstance() override;
    QV_ActorInstance(const QV_ActorInstance&) = delete;
    QV_ActorInstance& operator=(const QV_ActorInstance&) = delete;

    void OnDataChange(int code, int index) override {
        (void)code;
        (void)index;
    }

    // Adds the instance as the last child of parent (null: only unlinks).
    void LinkTo(QV_ActorInstance* parent);
    void Unlink();

    // Advances the clock by ms, or consumes the delay first: while a delay is
    // left the update only shortens it (an update larger than the delay ends
    // it and nothing else). Then the children, first to last.
    virtual void Update(int32_t ms);

    // Starts the clock: elapsed time grows from now on.
    void Start() { m_bClockRunning = true; }
    void SetDelay(uint32_t ms) { m_uDelay = ms; }
    uint32_t GetDelay() const { return m_uDelay; }
    uint32_t GetElapsed() const { return m_uElapsed; }
    bool IsClockRunning() const { return m_bClockRunning; }
    // Moves the instance under the engine's active or inactive root.
    void SetActive(bool active);
    bool IsActive() const { return m_bActive; }

    QV_ActorInstance* GetParent() const { return m_pParent; }
    QV_ActorInstance* GetFirstChild() const { return m_pFirstChild; }
    QV_ActorInstance* GetNextSibling() const { return m_pNextSibling; }
    QV_ActorInstance* GetPrevSibling() const { return m_pPrevSibling; }
    int32_t GetChildCount() const;

private:
    uint32_t m_uDelay = 0;
    bool m_bClockRunning = false;
    uint32_t m_uElapsed = 0;
    bool m_bActive = false;
    QV_ActorInstance* m_pParent = nullptr;
    QV_ActorInstance* m_pFirstChild = nullptr;
    QV_ActorInstance* m_pNextSibling = nullptr;
    QV_ActorInstance* m_pPrevSibling = nullptr;
};

}  // namespace qv_base
