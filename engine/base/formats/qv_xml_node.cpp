#include "qv_xml.h"

#include "qv_ascii.h"
#include "qv_log.h"
#include "qv_str.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

namespace qv_base {

namespace {

bool HasHexPrefix(const char* text) { return text[0] == '0' && (text[1] == 'x' || text[1] == 'X'); }

uint32_t HexValue(const char* text) {
    if (!HasHexPrefix(text) || text[2] == 0) return 0;
    uint32_t value = 0;
    for (const char* p = text + 2; *p; ++p) {
        const int digit = qvHexDigitValue(*p);
        if (digit < 0) return 0;
        value = (value << 4) | uint32_t(digit);
    }
    return value;
}

// The decimal reading of the C library's atoi, without its undefined overflow.
uint32_t DecimalValue(const char* text) { return uint32_t(strtol(text, nullptr, 10)); }

}  // namespace

const char* QvXmlNode::FindAttribute(const char* name) const {
    if (!name) return nullptr;
    const auto it = m_mapAttributes.find(name);
    return it == m_mapAttributes.end() ? nullptr : it->second.c_str();
}

const char* QvXmlNode::GetAttribute(const char* name) const {
    const char* value = FindAttribute(name);
    return value ? value : "";
}

int32_t QvXmlNode::GetAttributeInt(const char* name) const { return int32_t(GetAttributeUInt(name)); }

uint32_t QvXmlNode::GetAttributeUInt(const char* name) const {
    const char* value = FindAttribute(name);
    if (!value) return 0;
    return HasHexPrefix(value) ? HexValue(value) : DecimalValue(value);
}

int32_t QvXmlNode::GetAttributeHex(const char* name) const {
    const char* value = FindAttribute(name);
    return value ? int32_t(HexValue(value)) : 0;
}

float QvXmlNode::GetAttributeFloat(const char* name) const {
    const char* value = FindAttribute(name);
    return value ? float(strtod(value, nullptr)) : 0.0f;
}

bool QvXmlNode::GetAttributeBool(const char* name) const {
    const char* value = FindAttribute(name);
    if (!value) return false;
    if (QvStr::Icmp(value, "true") == 0) return true;
    if (QvStr::Icmp(value, "false") == 0) return false;
    return DecimalValue(value) != 0;
}

bool QvXmlNode::SetAttribute(const char* name, const char* value) {
    if (!name) qvAssertFailed("szItem", __FILE__, __LINE__);
    if (!value) qvAssertFailed("szItemContent", __FILE__, __LINE__);
    m_mapAttributes[name] = value;   // map insertion keeps the walk's cursor valid
    return true;
}

bool QvXmlNode::SetAttributeInt(const char* name, int32_t value, bool decimal) {
    char text[16];
    snprintf(text, sizeof text, decimal ? "%d" : "0x%X", value);
    return SetAttribute(name, text);
}

bool QvXmlNode::SetAttributeUInt(const char* name, uint32_t value, bool decimal) {
    char text[16];
    snprintf(text, sizeof text, decimal ? "%u" : "0x%X", value);
    return SetAttribute(name, text);
}

bool QvXmlNode::SetAttributeFloat(const char* name, float value) {
    char text[64];
    snprintf(text, sizeof text, "%.3f", double(value));
    return SetAttribute(name, text);
}

bool QvXmlNode::SetAttributeBool(const char* name, bool value) { return SetAttribute(name, value ? "true" : "false"); }

bool QvXmlNode::RemoveAttribute(const char* name) {
    const auto it = name ? m_mapAttributes.find(name) : m_mapAttributes.end();
    if (it == m_mapAttributes.end()) return false;
    if (m_itAttribute == it) ++m_itAttribute;   // a walk goes on after the removed one
    m_mapAttributes.erase(it);
    return true;
}

bool QvXmlNode::FirstAttribute(const char** name, const char** value) {
    m_itAttribute = m_mapAttributes.begin();
    return NextAttribute(name, value);
}

bool QvXmlNode::NextAttribute(const char** name, const char** value) {
    if (m_itAttribute == m_mapAttributes.end()) return false;
    if (name) *name = m_itAttribute->first.c_str();
    if (value) *value = m_itAttribute->second.c_str();
    ++m_itAttribute;
    return true;
}

QvXmlNode* QvXmlNode::Append(int32_t type, std::string name) {
    auto* child = new QvXmlNode(type, this, std::move(name));
    if (m_pLastChild) {
        m_pLastChild->m_pNextSibling = child;
    } else {
        m_pFirstChild = child;
    }
    m_pLastChild = child;
    return child;
}

QvXmlNode* QvXmlNode::AddElement(const char* name) {
    if (!name) qvAssertFailed("szTagName", __FILE__, __LINE__);
    return Append(ELEMENT, name);
}

QvXmlNode* QvXmlNode::AddText(const char* text) {
    if (!text) qvAssertFailed("szItemContent", __FILE__, __LINE__);
    return Append(TEXT, text);
}

QvXmlNode* QvXmlNode::FindElement(const char* name) const {
    if (!name) return nullptr;
    for (QvXmlNode* child = m_pFirstChild; child; child = child->m_pNextSibling) {
        if (child->IsElement() && child->m_strName == name) return child;
    }
    return nullptr;
}

void QvXmlNode::Unlink(QvXmlNode* child, QvXmlNode* previous) {
    QvXmlNode* next = child->m_pNextSibling;
    if (previous) {
        previous->m_pNextSibling = next;
    } else {
        m_pFirstChild = next;
    }
    if (m_pLastChild == child) m_pLastChild = previous;
    child->m_pNextSibling = nullptr;
    child->m_pParent = nullptr;
    DeleteTree(child);
}

bool QvXmlNode::RemoveElement(const char* name, bool all) {
    if (!name) qvAssertFailed("szTagName", __FILE__, __LINE__);
    bool removed = false;
    QvXmlNode* previous = nullptr;
    for (QvXmlNode* child = m_pFirstChild; child;) {
        QvXmlNode* next = child->m_pNextSibling;
        if (child->IsElement() && child->m_strName == name) {
            Unlink(child, previous);
            removed = true;
            if (!all) return true;
        } else {
            previous = child;
        }
        child = next;
    }
    return removed || all;
}

bool QvXmlNode::RemoveText(const char* text) {
    if (!text) qvAssertFailed("szTag", __FILE__, __LINE__);
    QvXmlNode* previous = nullptr;
    for (QvXmlNode* child = m_pFirstChild; child; previous = child, child = child->m_pNextSibling) {
        if (child->IsText() && child->m_strName == text) {
            Unlink(child, previous);
            return true;
        }
    }
    return false;
}

void QvXmlNode::DeleteTree(QvXmlNode* node) {
    if (!node) return;
    std::vector<QvXmlNode*> pending{node};
    while (!pending.empty()) {
        QvXmlNode* current = pending.back();
        pending.pop_back();
        for (QvXmlNode* child = current->m_pFirstChild; child; child = child->m_pNextSibling) pending.push_back(child);
        delete current;
    }
}

}  // namespace qv_base
