#include "kelvo/core/KClasses.h"

#include <gtest/gtest.h>

#include "kelvo/core/KMessages.h"
#include "kelvo/platform/Exceptions.h"

namespace kelvo {
namespace {

class TCounted : public TKAbstractObject {
public:
  explicit TCounted(int* destroyed) : destroyed_(destroyed) {}
  ~TCounted() override { ++*destroyed_; }

private:
  int* destroyed_;
};

TEST(KClassesTest, ObjectLivesWhileReferencedAndDiesWithTheLastReference) {
  int destroyed = 0;
  KPtr<IKObject> first = MakeK<TCounted>(&destroyed);
  {
    // The second reference goes through another interface yet shares the same count, so resetting
    // the first one destroys nothing; the end of the block does.
    KPtr<IKUnknown> second = first;
    first.reset();
    EXPECT_EQ(destroyed, 0);
  }
  EXPECT_EQ(destroyed, 1);
}

TEST(KClassesTest, EqualsIsIdentityAcrossInterfaces) {
  int destroyed = 0;
  KPtr<TCounted> a = MakeK<TCounted>(&destroyed);
  KPtr<TCounted> b = MakeK<TCounted>(&destroyed);
  KPtr<IKUnknown> aAsUnknown = a;
  // The same object reached through a different interface still has to be equal, so the comparison
  // cannot rest on the raw interface pointer alone.
  EXPECT_TRUE(a->Equals(aAsUnknown.get()));
  EXPECT_FALSE(a->Equals(b.get()));
  EXPECT_FALSE(a->Equals(nullptr));
  EXPECT_EQ(a->GetHashCode(), a->GetHashCode());
  EXPECT_NE(a->GetHashCode(), b->GetHashCode());
  EXPECT_TRUE(a->InstanceOf<IKObject>());
  EXPECT_FALSE(a->InstanceOf<IKClonnable>());
}

TEST(KClassesTest, CloneOfAPlainObjectIsRefused) {
  int destroyed = 0;
  KPtr<IKObject> object = MakeK<TCounted>(&destroyed);
  try {
    object->Clone();
    FAIL() << "Clone succeeded";
  } catch (const Exception& e) {
    EXPECT_STREQ(e.what(), "Clonning is not supported by this class");
  }
}

TEST(KClassesTest, ToStringNamesTheClassAndAddress) {
  int destroyed = 0;
  KPtr<IKObject> object = MakeK<TCounted>(&destroyed);
  std::string text = object->ToString();
  EXPECT_EQ(text.rfind("TCounted <", 0), 0u) << text;
  EXPECT_EQ(text.back(), '>');
}

} // namespace
} // namespace kelvo
