// Object reading and writing of QvArchive: defined with the class registry
// they create objects through, so the archive itself needs no object model.
#include "qv_archive.h"

#include "qv_log.h"
#include "qv_mem_packet_archive.h"
#include "qv_object.h"

namespace qv_base {

// With a null type the class is read from the archive first, so the data must have been written
// with withClass set; otherwise the caller supplies the type. The caller owns the returned object.
QvObject* QvArchive::ReadObject(const QvClassType* type) {
    QV_ASSERT(this->IsLoading());
    if (type == nullptr) {
        type = QvClassType::ReadFromArchive(this);
        if (type == nullptr) {
            if (QvLog* log = GetBaseLogger()) log->Warn("Warning: Cannot call ReadObject.\n");
            return nullptr;
        }
    }
    QvObject* object = type->CreateObject();
    if (object == nullptr) return nullptr;
    // Success needs both a nonzero Serialize result and an archive that has not failed; otherwise
    // the partly read object is deleted.
    if (object->Serialize(this) != 0 && !qvArchiveFailed(*this)) return object;
    delete object;
    if (QvLog* log = GetBaseLogger()) log->Warn("ERROR: \xB6\xC1\xC8\xA1Object [%s]\xCA\xA7\xB0\xDC.\n", type->GetName());
    return nullptr;
}

bool QvArchive::WriteObject(QvObject* object, bool withClass) {
    QV_ASSERT(this->IsStoring());
    if (object == nullptr) return false;
    // The class goes ahead of the object's data because ReadObject needs it to create the object.
    if (withClass) object->GetClassType()->WriteToArchive(this);
    if (object->Serialize(this) != 0) return true;
    if (QvLog* log = GetBaseLogger()) log->Warn("ERROR: \xD0\xB4\xC8\xEBObject [%s]\xCA\xA7\xB0\xDC.\n", object->GetClassType()->GetName());
    return false;
}

// Works on an existing object, with no class information and no creation. The Serialize result is
// not passed on; the archive is returned for chaining.
QvArchive& QvArchive::SerializeObject(QvObject& object) {
    object.Serialize(this);
    return *this;
}

}  // namespace qv_base
