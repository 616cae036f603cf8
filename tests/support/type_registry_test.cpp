#include <velmora/support/type_registry.h>

#include <gtest/gtest.h>

#include <velmora/support/errors.h>

namespace velmora {
namespace {

struct IShape {
    virtual ~IShape() = default;
    virtual int Sides() const = 0;
};
struct INamed {
    virtual ~INamed() = default;
    virtual std::string Label() const = 0;
};
struct Polygon : IShape {
    int Sides() const override { return 0; }
    int padding = 7;
};
// INamed comes second, so its subobject sits at an offset.
struct Square final : Polygon, INamed {
    int Sides() const override { return 4; }
    std::string Label() const override { return "square"; }
};
// The int constructor suppresses the implicit default constructor, so the registry cannot create
// this type.
struct Hidden {
    explicit Hidden(int) {}
};

// Square declares only its base class and INamed. Its link to IShape is left out on purpose of the
// entry, so it must be found by following Polygon.
TypeCatalogue Shapes() {
    TypeCatalogue c;
    c.AddInterface<IShape>("Velmora.Geometry.IShape, Geometry");
    c.AddInterface<INamed>("Velmora.Geometry.INamed, Geometry");
    c.Add<Polygon>("Velmora.Geometry.Polygon, Geometry").Implements<IShape>();
    c.Add<Square>("Velmora.Geometry.Square, Geometry")
        .DerivesFrom<Polygon>()
        .Implements<INamed>()
        .FormerName("Velmora.Old.Box, OldGeometry")
        .Obsolete()
        .FieldDescriptions(std::string("fields"));
    c.Add<Hidden>("Velmora.Geometry.Hidden");
    return c;
}

TEST(TypeRegistryTest, ResolvesCurrentQualifiedAndFormerNames) {
    TypeRegistry r(Shapes());
    const TypeInfo* square = r.Find<Square>();
    ASSERT_NE(square, nullptr);
    struct Case {
        const char* name;
        const TypeInfo* expected;
    };
    // A name without a module matches, and so does one with the right module; a wrong module
    // rejects the match. Spaces around the parts and the version and culture parts make no
    // difference. The namespace is required, so plain "Square" finds nothing.
    const Case cases[] = {
        {"Velmora.Geometry.Square", square},
        {"Velmora.Geometry.Square, Geometry", square},
        {"Velmora.Geometry.Square, Geometry, Version=1.0.0.0, Culture=neutral", square},
        {"  Velmora.Geometry.Square ,Geometry", square},
        {"Velmora.Geometry.Square, OtherModule", nullptr},
        {"Velmora.Old.Box", square},
        {"Velmora.Old.Box, OldGeometry", square},
        {"Square", nullptr},
        {"", nullptr},
    };
    for (const auto& c : cases) EXPECT_EQ(r.Find(c.name), c.expected) << c.name;
    EXPECT_EQ(square->QualifiedName(), "Velmora.Geometry.Square, Geometry");
    EXPECT_EQ(square->Name(), "Square");
    EXPECT_TRUE(square->IsObsolete());
    EXPECT_EQ(std::any_cast<std::string>(square->FieldDescriptions()), "fields");
    EXPECT_EQ(square->BaseClass(), std::type_index(typeid(Polygon)));
}

TEST(TypeRegistryTest, AnswersAssignabilityTransitively) {
    TypeRegistry r(Shapes());
    const TypeInfo& square = *r.Find<Square>();
    EXPECT_TRUE(r.IsAssignableTo<IShape>(square));  // through Polygon
    EXPECT_TRUE(r.IsAssignableTo<INamed>(square));
    EXPECT_TRUE(r.IsAssignableTo<Square>(square));
    // The relation belongs to Square alone and must not leak up to its base class.
    EXPECT_FALSE(r.IsAssignableTo<INamed>(*r.Find<Polygon>()));
    // Assignability runs one way, from derived to base.
    EXPECT_FALSE(r.IsAssignableTo<Square>(*r.Find<IShape>()));
    std::vector<std::string> shapes;
    for (const auto* t : r.TypesAssignableTo(std::type_index(typeid(IShape)))) shapes.push_back(t->FullName());
    // The interface counts as assignable to itself. Comparing vectors pins the order too; here
    // registration order and alphabetical order agree.
    EXPECT_EQ(shapes, (std::vector<std::string>{"Velmora.Geometry.IShape", "Velmora.Geometry.Polygon",
                                                "Velmora.Geometry.Square"}));
}

TEST(TypeRegistryTest, CreatesInstancesSeenThroughAnyBase) {
    TypeRegistry r(Shapes());
    auto named = r.Create<INamed>("Velmora.Old.Box");
    ASSERT_NE(named, nullptr);
    EXPECT_EQ(named->Label(), "square");  // pointer adjusted to the second base
    auto shape = r.Create<IShape>("Velmora.Geometry.Square");
    ASSERT_NE(shape, nullptr);
    EXPECT_EQ(shape->Sides(), 4);
    EXPECT_EQ(r.Create<INamed>("Velmora.Geometry.Polygon"), nullptr);  // no such relation
    EXPECT_EQ(r.Create<IShape>("Velmora.Geometry.IShape"), nullptr);   // interfaces have no factory
    EXPECT_FALSE(r.Find<Hidden>()->CanCreate());                       // no default constructor
    EXPECT_TRUE(r.Find<IShape>()->IsInterface());
    EXPECT_FALSE(r.Find<Square>()->IsAbstract());
}

TEST(TypeRegistryTest, CataloguesCombineAndRejectConflicts) {
    TypeCatalogue shapes = Shapes();
    TypeRegistry twice(shapes + shapes);  // the same entries twice count once
    // Shapes has five entries; adding the catalogue to itself must still give five types, not ten.
    EXPECT_EQ(twice.Types().size(), shapes.Entries().size());

    TypeCatalogue clash;
    // One name for two types: Square's name is claimed by Polygon.
    clash.Add<Polygon>("Velmora.Geometry.Square");
    EXPECT_THROW(TypeRegistry(Shapes() + clash), ArgumentException);
    TypeCatalogue renamed;
    // The reverse conflict: one type under two current names. An old name has to be given through
    // FormerName instead.
    renamed.Add<Square>("Velmora.Geometry.Cube");
    EXPECT_THROW(TypeRegistry(Shapes() + renamed), ArgumentException);
    // Nothing is left of the type name once the blank before the comma is trimmed, and Add itself
    // refuses it.
    EXPECT_THROW(TypeCatalogue().Add<Polygon>(" , Module"), ArgumentException);
}

TEST(TypeRegistryTest, CurrentRegistryIsReplaceable) {
    // Expects that nothing has been installed earlier in the process, which is why this test has
    // to clear the registry when it is done.
    EXPECT_TRUE(TypeRegistry::Current()->Types().empty());
    TypeRegistry::Install(std::make_shared<TypeRegistry>(Shapes()));
    EXPECT_NE(TypeRegistry::Current()->Find("Velmora.Geometry.Square"), nullptr);
    // Installing null leaves an empty registry in place, so Current can still be dereferenced.
    TypeRegistry::Install(nullptr);
    EXPECT_TRUE(TypeRegistry::Current()->Types().empty());
}

TEST(TypeRegistryTest, QualifiedNamesSplitIntoTypeAndModule) {
    struct Case {
        std::string_view text, name, module;
    };
    // Only the first two comma-separated parts count, each trimmed of spaces, tabs and line
    // breaks. A missing type or module comes back empty and raises no error, as " , Mod" shows.
    for (const Case& c : {Case{"Ns.Type", "Ns.Type", ""}, Case{" Ns.Type , Mod ", "Ns.Type", "Mod"},
                          Case{"Ns.Type, Mod, Version=1.0.0.0, Culture=neutral", "Ns.Type", "Mod"},
                          Case{"\tNs.Type,\r\nMod\n", "Ns.Type", "Mod"}, Case{"Ns.Type,", "Ns.Type", ""},
                          Case{" , Mod", "", "Mod"}, Case{"", "", ""}}) {
        SCOPED_TRACE(std::string(c.text));
        const QualifiedTypeName q = ParseQualifiedTypeName(c.text);
        EXPECT_EQ(q.name, c.name);
        EXPECT_EQ(q.module, c.module);
    }
}

}  // namespace
}  // namespace velmora
