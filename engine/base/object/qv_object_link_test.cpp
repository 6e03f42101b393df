// A class that is only created by name registers from its library's object,
// and a static library's object joins the link only when something refers to
// it. Programs and tests refer to such classes in kept constants
// ([[gnu::used]]); an unused constant is dropped by an optimising compiler
// and its reference with it. This file is compiled optimised in every tree,
// as a release tree compiles its tests, so the way is tried in each.
#include "qv_object_link_probe.h"

#include "qv_event_test_util.h"

#include <gtest/gtest.h>

#include <cstring>

namespace {

[[gnu::used]] const qv_base::QvClassType* const LINK_PROBE_CLASS = &CQvLinkProbe::s_classType;

struct ObjectLinkTest : qv_test::EventSystemTest {};

// By name alone: a reference here would link the class whatever the constant does.
TEST_F(ObjectLinkTest, AKeptConstantLinksARegistrationInOptimisedCode) {
    qv_base::QvObject* made = qv_base::QvClassType::CreateObjectByName("CQvLinkProbe");
    ASSERT_NE(made, nullptr);
    EXPECT_STREQ(made->GetClassType()->GetName(), "CQvLinkProbe");
    delete made;
}

}  // namespace
