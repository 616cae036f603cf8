/*
 * Checks how the registry turns a catalogue of types and a configuration text into running
 * services: which ones it picks, in what order they start, what it logs when it cannot go on, and
 * how it takes them down again. The small services write to a shared trace as they start, fail or
 * stop, and tests compare it with an expected list, so it is cleared between the phases of a test.
 * Catalogues are put together from reusable pieces, which keeps the case tables short.
 * Asynchronous services are moved on by stepping frames, and a waiting remote config handler by a
 * callback that the test holds.
 */
#include <gtest/gtest.h>

#include <velmora/registry/engine_host_service.h>
#include "registry_fixture.h"

namespace velmora::testing {
namespace {

using registry::AsyncCoreService;
using registry::Core;
using registry::ICoreService;

// Virtual inheritance gives a class that reaches ICoreService by several such paths one shared
// base, so converting it to ICoreService is not ambiguous.
struct IA : virtual ICoreService {};
struct A : Recorded<A>, virtual IA {
    // The text that follows "init" or "deinit" in the trace; it is separate from the name under
    // which the type is put in a catalogue.
    static constexpr const char* kName = "A";
};
// A second implementation of IA. A catalogue holding both gives a requirement for IA two
// candidates, which is reported as redundant.
struct A2 : Recorded<A2>, virtual IA {
    static constexpr const char* kName = "A2";
};
struct B : Recorded<B> {
    static constexpr const char* kName = "B";
};
struct C : Recorded<C> {
    static constexpr const char* kName = "C";
};
struct D : Recorded<D> {
    static constexpr const char* kName = "D";
};
struct IK : virtual ICoreService {};
struct K1 : Recorded<K1>, virtual IK {
    static constexpr const char* kName = "K1";
};
struct K2 : Recorded<K2>, virtual IK {
    static constexpr const char* kName = "K2";
};
struct IOld : virtual ICoreService {};
// Derives from IOld, so N is also an IOld. Whether that is enough for a requirement on IOld
// depends on how IOld is registered.
struct INew : virtual IOld {};
struct N : Recorded<N>, virtual INew {
    static constexpr const char* kName = "N";
};
// Its initialization fails and leaves "fail F" in the trace. Whether that ends the whole start-up
// depends on the attribute given at registration.
struct F : Failing<F> {
    static constexpr const char* kName = "F";
};

// Each piece adds one type to a catalogue.
using Piece = std::function<void(TypeCatalogue&)>;
const Piece kIA = [](TypeCatalogue& c) {
    c.AddInterface<IA>("Test.IA").Implements<ICoreService>().ServiceIdentifyingType();
};
// The part after the comma is not needed to find the type: configurations and messages refer to it
// as plain Test.A.
const Piece kA = [](TypeCatalogue& c) { c.Add<A>("Test.A, Tests").Implements<IA>(); };
const Piece kA2 = [](TypeCatalogue& c) { c.Add<A2>("Test.A2").Implements<IA>(); };
// Requires asks for the presence of an implementation and also puts it first, so A starts before
// B.
const Piece kBNeedsA = [](TypeCatalogue& c) { c.Add<B>("Test.B").Implements<ICoreService>().Requires("Test.IA"); };
// InitializeAfter sets the order only. A catalogue without B is still valid, and C then starts as
// if the rule were not there.
const Piece kCAfterB = [](TypeCatalogue& c) { c.Add<C>("Test.C").Implements<ICoreService>().InitializeAfter<B>(); };
// One requirement can be met by adding IA and A, the other by none of the pieces, so a case can
// have one or both of them missing.
const Piece kDNeedsMissing = [](TypeCatalogue& c) {
    c.Add<D>("Test.D").Implements<ICoreService>().Requires("Test.IA").Requires("Test.IMissing");
};
// The implementation is chosen by the configuration value at this path; without that value the
// default, Test.K1, is taken. Candidates that were not chosen are not started.
const Piece kIK = [](TypeCatalogue& c) {
    c.AddInterface<IK>("Test.IK").Implements<ICoreService>().ServiceTypeKey(
        "servicesFacade/servicesConfig/assetsServiceType", "Test.K1");
};
const Piece kK1 = [](TypeCatalogue& c) { c.Add<K1>("Test.K1").Implements<IK>(); };
// The former name lets a configuration that still says Legacy.K2 select this type.
const Piece kK2 = [](TypeCatalogue& c) { c.Add<K2>("Test.K2").Implements<IK>().FormerName("Legacy.K2"); };
// Registers the same interface as kOld, but as obsolete. With that mark a requirement for it can
// be met by a derived identifying type; without it the exact type is needed. A case uses one of
// the two pieces, not both.
const Piece kOldObsolete = [](TypeCatalogue& c) {
    c.AddInterface<IOld>("Test.IOld").Implements<ICoreService>().Obsolete();
};
const Piece kOld = [](TypeCatalogue& c) { c.AddInterface<IOld>("Test.IOld").Implements<ICoreService>(); };
const Piece kNew = [](TypeCatalogue& c) {
    c.AddInterface<INew>("Test.INew").Implements<IOld>().ServiceIdentifyingType();
    c.Add<N>("Test.N").Implements<INew>();
};
const Piece kDNeedsOld = [](TypeCatalogue& c) { c.Add<D>("Test.D").Implements<ICoreService>().Requires("Test.IOld"); };
const Piece kF = [](TypeCatalogue& c) { c.Add<F>("Test.F").Implements<ICoreService>(); };
const Piece kFFatal = [](TypeCatalogue& c) {
    c.Add<F>("Test.F").Implements<ICoreService>().FailCoreInitializationOnServiceInitializationFail();
};

// The trace is the full expected list and not a selection, so an empty one demands that no service
// was started at all.
struct StartCase {
    const char* name;
    std::vector<Piece> pieces;
    const char* config;
    bool success;
    std::vector<std::string> trace;
    const char* message;  // logged text, "" for none
};

// Ends the complete message for missing services. The table cases leave it out, because a logged
// message is matched by a part of its text.
const char* const kCheck =
    "\nCheck Service Facade Config Node, install missing services or remove redundant implementations of services.";

// The keyed cases show two different outcomes of a wrong configuration. A name that is not in the
// catalogue is logged, the keyed service is left out and the start goes on, so A still starts. A
// name that exists but does not implement the interface fails the start before anything is
// initialized, so its trace is empty.
std::vector<StartCase> StartCases() {
    // The first case registers C, B and A in that order, so the expected A, B, C can only come
    // from the rules: B requires IA, and C comes after B. The next case drops B, nothing orders C
    // and A any more, and they keep their registration order with C first. In the failure cases F
    // is registered first: tolerated, it is followed by "init A"; with the attribute the sequence
    // stops and A is never reached.
    return {
        {"OrderFollowsRequiredAndAfter",
         {kCAfterB, kBNeedsA, kIA, kA},
         "{}",
         true,
         {"init A", "init B", "init C"},
         "'Velmora.Core' initialization finished with success."},
        {"InitializeAfterAbsentServiceIsIgnored", {kCAfterB, kIA, kA}, "{}", true, {"init C", "init A"}, ""},
        {"MissingRequired",
         {kIA, kA, kDNeedsMissing},
         "{}",
         false,
         {},
         "Cannot Initialize Core. Services required by 'Test.D' are not set up correctly.\n"
         "Missing required services: 'Test.IMissing'"},
        {"Redundant",
         {kIA, kA, kA2, kBNeedsA},
         "{}",
         false,
         {},
         "Cannot Initialize Core. Services required by 'Test.B' are not set up correctly.\n"
         "Redundant implementations found of required service types:\n'Test.IA': 'Test.A', 'Test.A2'"},
        {"KeyedDefault", {kIK, kK1, kK2}, "{}", true, {"init K1"}, ""},
        {"KeyedConfigured",
         {kIK, kK1, kK2},
         R"({"servicesFacade":{"servicesConfig":{"assetsServiceType":"Test.K2"}}})",
         true,
         {"init K2"},
         ""},
        {"KeyedFormerName",
         {kIK, kK1, kK2},
         R"({"servicesFacade":{"servicesConfig":{"assetsServiceType":"Legacy.K2"}}})",
         true,
         {"init K2"},
         ""},
        {"KeyedUnknownNameDropsService",
         {kIK, kK1, kA, kIA},
         R"({"servicesFacade":{"servicesConfig":{"assetsServiceType":"Test.Gone"}}})",
         true,
         {"init A"},
         "The reflected type Test.Gone was not found in Assembly. This might have happened because of namespace "
         "change. Please verify your 'Services Facade Config'"},
        {"KeyedWrongImplementation",
         {kIK, kK1, kIA, kA},
         R"({"servicesFacade":{"servicesConfig":{"assetsServiceType":"Test.A"}}})",
         false,
         {},
         "'Test.A' is not an implementation of 'Test.IK'. Invalid 'Services Facade Config'."},
        {"ObsoleteRequirementMatchesDerivedIdentifyingType",
         {kOldObsolete, kNew, kDNeedsOld},
         "{}",
         true,
         {"init N", "init D"},
         ""},
        {"NonObsoleteRequirementNeedsExactType",
         {kOld, kNew, kDNeedsOld},
         "{}",
         false,
         {},
         "Missing required services: 'Test.IOld'"},
        {"FailureWithoutAttributeIsTolerated", {kF, kIA, kA}, "{}", true, {"fail F", "init A"}, ""},
        {"FailureWithAttributeFails",
         {kFFatal, kIA, kA},
         "{}",
         false,
         {"fail F"},
         "Core initialization failed. Service that failed to initialize is 'Test.F'"},
        {"IgnoredFailureType",
         {kFFatal, kIA, kA},
         R"({"servicesFacade":{"ignoredInitializationFailureTypes":["Test.F"]}})",
         true,
         {"fail F", "init A"},
         ""},
    };
}

class CoreStartTable : public RegistryTest, public ::testing::WithParamInterface<StartCase> {};

TEST_P(CoreStartTable, OrdersAndReports) {
    const StartCase& c = GetParam();
    TypeCatalogue catalogue;
    // Pieces are applied in the listed order, which becomes the registration order and decides
    // between services that no rule relates.
    for (const auto& p : c.pieces) p(catalogue);
    Install(catalogue, c.config);
    const auto outcome = Start();
    // The services of this table are synchronous, so the outcome has to be there when Start
    // returns.
    ASSERT_TRUE(outcome.has_value());
    EXPECT_EQ(*outcome, c.success) << ConsoleText();
    EXPECT_EQ(Core::IsInitialized(), c.success);
    EXPECT_FALSE(Core::IsInitializing());
    EXPECT_EQ(Trace(), c.trace);
    // Looks at the first character, so a case with an empty message skips the check.
    if (*c.message) {
        EXPECT_TRUE(Logged(c.message)) << ConsoleText();
    }
    if (!c.success) {
        EXPECT_TRUE(Logged("'Velmora.Core' initialization finished with failure."));
    }
}

// The case name becomes part of the test's name, so it has to be unique in the table and made of
// characters that the test framework accepts.
INSTANTIATE_TEST_SUITE_P(Registry, CoreStartTable, ::testing::ValuesIn(StartCases()),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(RegistryTest, MissingMessageIsCompleteAndFailureEventRaised) {
    TypeCatalogue c;
    // The piece is used without IA, so both requirements are unmet. They are listed in one
    // message, in the order in which they were declared.
    kDNeedsMissing(c);
    Install(c);
    int failed = 0, succeeded = 0;
    Core::InitializationFailed().Subscribe([&] { ++failed; });
    Core::InitializationSucceeded().Subscribe([&] { ++succeeded; });
    EXPECT_EQ(Start(), false);
    EXPECT_TRUE(Logged(std::string("Cannot Initialize Core. Services required by 'Test.D' are not set up correctly.\n"
                                   "Missing required services: 'Test.IA', 'Test.IMissing'") +
                       kCheck))
        << ConsoleText();
    EXPECT_EQ(failed, 1);
    EXPECT_EQ(succeeded, 0);
}

struct X : Recorded<X> {
    static constexpr const char* kName = "X";
};
struct Y : Recorded<Y> {
    static constexpr const char* kName = "Y";
};

TEST_F(RegistryTest, CycleFailsWithInnerMessage) {
    TypeCatalogue c;
    // X needs Y first and Y wants to come after X. The ordering rule alone is enough to close the
    // loop, and the loop is found before any service starts, so the trace stays empty.
    c.Add<X>("Test.X").Implements<ICoreService>().Requires<Y>();
    c.Add<Y>("Test.Y").Implements<ICoreService>().InitializeAfter<X>();
    Install(c);
    EXPECT_EQ(Start(), false);
    EXPECT_TRUE(
        Logged("Core initialization failed. Cyclic dependency between services found. Details can be found in "
               "inner exception:\n'Cyclic dependency found on item 'Test.X''"))
        << ConsoleText();
    EXPECT_TRUE(Trace().empty());
}

TEST_F(RegistryTest, StaysReinitializableAfterFailure) {
    TypeCatalogue broken;
    kBNeedsA(broken);
    Install(broken);
    // Fails because nothing provides IA. The second catalogue can then be installed and started
    // without a Deinitialize in between.
    EXPECT_EQ(Start(), false);
    TypeCatalogue fixed;
    kBNeedsA(fixed);
    kIA(fixed);
    kA(fixed);
    Install(fixed);
    EXPECT_EQ(Start(), true);
    // The trace is not cleared between the attempts, so this also shows that the failed one
    // started nothing.
    EXPECT_EQ(Trace(), (std::vector<std::string>{"init A", "init B"}));
}

// Build without some service; lookups by interface and by class.
struct IConsentService : virtual ICoreService {};
struct ConsentService : Recorded<ConsentService>, virtual IConsentService {
    static constexpr const char* kName = "Consent";
};

TEST_F(RegistryTest, GetServiceByInterfaceAndClassGivesSameInstance) {
    TypeCatalogue c;
    c.AddInterface<IConsentService>("Test.IConsentService").Implements<ICoreService>().ServiceIdentifyingType();
    c.Add<ConsentService>("Test.ConsentService").Implements<IConsentService>();
    Install(c);
    EXPECT_EQ(Core::GetService<IConsentService>(), nullptr);  // no list yet
    EXPECT_EQ(Start(), true);
    auto byInterface = Core::GetService<IConsentService>();
    auto byClass = Core::GetService<ConsentService>();
    ASSERT_NE(byInterface, nullptr);
    // Both pointers are compared as the interface type, because a base part may lie at another
    // address than the object itself.
    EXPECT_EQ(static_cast<IConsentService*>(byClass.get()), byInterface.get());
    // IA is not in this catalogue; looking it up gives null and does not fail.
    EXPECT_EQ(Core::GetService<IA>(), nullptr);
    // The engine host of the registry's own catalogue is published as a core property.
    ASSERT_NE(Core::EngineHost(), nullptr);
    EXPECT_EQ(Core::EngineHost(), Core::GetService<registry::IEngineHostService>());
}

TEST_F(RegistryTest, BuildWithoutServiceYieldsNothing) {
    Install(TypeCatalogue{});
    EXPECT_EQ(Start(), true);
    EXPECT_EQ(Core::GetService<IConsentService>(), nullptr);
}

// An asynchronous service that completes half a second of game time later.
struct Slow : AsyncCoreService {
protected:
    // The sequence waits until done is called, so it is copied into the delayed callback and
    // outlives this call.
    void OnInitialize(std::function<void(bool)> done) override {
        Trace().push_back("begin Slow");
        platform::engine::Engine::Instance()->Delay(0.5).OnCompleted([done] {
            Trace().push_back("end Slow");
            done(true);
        });
    }
    void OnDeinitialize(std::function<void()> done) override {
        // Written when the teardown of this service begins, not when it ends; the end shows in the
        // callback given to Core::Deinitialize.
        Trace().push_back("deinit Slow");
        platform::engine::Engine::Instance()->Delay(0.5).OnCompleted(done);
    }
};

TEST_F(RegistryTest, AsyncServiceHoldsSequenceUntilItCompletes) {
    TypeCatalogue c;
    c.Add<Slow>("Test.Slow").DerivesFrom<AsyncCoreService>();
    c.Add<B>("Test.B").Implements<ICoreService>().InitializeAfter<Slow>();
    Install(c);
    // No value means that the start-up is still under way when Start returns.
    EXPECT_FALSE(Start().has_value());
    EXPECT_TRUE(Core::IsInitializing());
    EXPECT_TRUE(Logged("Will initialize service asynchronously: Test.Slow"));
    ASSERT_NE(Core::GetService<Slow>(), nullptr);  // published before it finished
    EXPECT_FALSE(Core::GetService<Slow>()->IsInitialized());
    // Ten frames are too few for the half second. The 30 that follow bring the total to 40, which
    // is past it, and only then does B start.
    engine_.Frames(10);
    EXPECT_EQ(Trace(), (std::vector<std::string>{"begin Slow"}));
    engine_.Frames(30);
    EXPECT_EQ(Outcome(), true);
    EXPECT_EQ(Trace(), (std::vector<std::string>{"begin Slow", "end Slow", "init B"}));
    EXPECT_TRUE(Logged("Will initialize service synchronously: Test.B"));
}

TEST_F(RegistryTest, TeardownRunsInReverseOrderAndAwaitsAsyncServices) {
    TypeCatalogue c;
    c.Add<Slow>("Test.Slow").DerivesFrom<AsyncCoreService>();
    kIA(c);
    kA(c);
    kBNeedsA(c);
    Install(c);
    Start();
    // Carries the start-up past the half-second delay of Slow, so the teardown below begins from
    // an initialized registry.
    engine_.Frames(40);
    ASSERT_EQ(Outcome(), true);
    // Drops the start-up entries, so the comparison below sees the teardown alone.
    Trace().clear();
    std::vector<std::string> events;
    Core::WillDeinitialize().Subscribe([&] { events.push_back("will"); });
    Core::Deinitialized().Subscribe([&] { events.push_back("done"); });
    bool called = false;
    Core::Deinitialize([&] { called = true; });
    EXPECT_TRUE(Core::IsDeinitializing());
    // B and A go first (reverse order), then the async service is awaited.
    EXPECT_EQ(Trace(), (std::vector<std::string>{"deinit B", "deinit A", "deinit Slow"}));
    // Slow has begun its teardown but not finished its delay, so the callback has to wait for the
    // frames stepped next.
    EXPECT_FALSE(called);
    engine_.Frames(40);
    EXPECT_TRUE(called);
    EXPECT_EQ(events, (std::vector<std::string>{"will", "done"}));
    EXPECT_FALSE(Core::IsInitialized());
    EXPECT_FALSE(Core::IsDeinitializing());
    EXPECT_EQ(Core::GetService<A>(), nullptr);
    EXPECT_TRUE(Logged("Deinitializing Core class of type 'Velmora.Core'"));
    // A second teardown is refused.
    Core::Deinitialize();
    EXPECT_TRUE(Logged("Cannot start deinitialization process until Core is initialized."));
    // And the registry starts again.
    Trace().clear();
    Start();
    engine_.Frames(40);
    EXPECT_EQ(Outcome(), true);
}

// A remote-config handler that holds the start-up until the test calls back.
struct Handler : registry::IRemoteConfigHandler {
    // Static, because the registry creates the handler and the test has no instance of its own at
    // hand. It stays empty when the registry passes no callback.
    static inline std::function<void()> pending;
    static inline int initCount = 0, deinitCount = 0;
    bool IsAwaitable() const override { return true; }
    void Initialize(std::function<void()> cb) override {
        ++initCount;
        // The callback is kept and not run, so a start-up that waits for the handler stands still
        // until the test calls pending.
        pending = std::move(cb);
    }
    void Deinitialize(std::function<void()> cb) override {
        ++deinitCount;
        // The callback may be empty, and calling an empty std::function throws.
        if (cb) cb();
    }
};

class RemoteConfigHandlerTest : public RegistryTest {
protected:
    void SetUp() override {
        RegistryTest::SetUp();
        // The static members keep their values from one test to the next, so the counts have to
        // begin again at zero here.
        Handler::pending = nullptr;
        Handler::initCount = Handler::deinitCount = 0;
    }
    TypeCatalogue Catalogue() {
        TypeCatalogue c;
        c.Add<Handler>("Test.Handler").Implements<registry::IRemoteConfigHandler>();
        kIA(c);
        kA(c);
        return c;
    }
};

TEST_F(RemoteConfigHandlerTest, WaitHoldsStartupUntilHandlerCallsBack) {
    Install(Catalogue(),
            R"({"servicesFacade":{"remoteConfigHandlerTypeName":"Test.Handler","waitForRemoteConfig":true}})");
    int willInitialize = 0;
    Core::WillInitialize().Subscribe([&] { ++willInitialize; });
    EXPECT_FALSE(Start().has_value());
    EXPECT_EQ(Handler::initCount, 1);
    ASSERT_TRUE(Handler::pending);
    EXPECT_NE(Core::RemoteConfigHandler(), nullptr);
    EXPECT_TRUE(Core::IsInitializing());
    // While the handler is awaited, the handler itself is published, but no service can be looked
    // up yet and none has started.
    EXPECT_EQ(Core::GetService<IA>(), nullptr);
    EXPECT_TRUE(Trace().empty());

    // Initialize while initializing changes nothing and drops the new callback.
    bool secondCalled = false;
    Core::Initialize([&](bool) { secondCalled = true; });
    EXPECT_EQ(willInitialize, 1);
    EXPECT_EQ(Handler::initCount, 1);

    // The rest of the start-up runs inside this call, so the outcome can be checked without
    // stepping frames.
    Handler::pending();
    EXPECT_EQ(Outcome(), true);
    EXPECT_FALSE(secondCalled);
    EXPECT_EQ(Trace(), (std::vector<std::string>{"init A"}));
    Handler::pending();  // a second call back is ignored
    EXPECT_EQ(Trace(), (std::vector<std::string>{"init A"}));

    Core::Deinitialize();
    EXPECT_EQ(Handler::deinitCount, 1);
    EXPECT_EQ(Core::RemoteConfigHandler(), nullptr);
}

TEST_F(RemoteConfigHandlerTest, WithoutWaitStartupContinuesAtOnce) {
    // The name carries a suffix after the comma and still finds the type registered as
    // Test.Handler. Without waitForRemoteConfig the start-up does not wait, although the handler
    // reports itself as awaitable.
    Install(Catalogue(), R"({"servicesFacade":{"remoteConfigHandlerTypeName":"Test.Handler, Tests"}})");
    EXPECT_EQ(Start(), true);
    EXPECT_EQ(Handler::initCount, 1);
    EXPECT_FALSE(Handler::pending);  // initialized without a callback
    EXPECT_EQ(Trace(), (std::vector<std::string>{"init A"}));
}

TEST_F(RemoteConfigHandlerTest, UnknownHandlerNameStartsWithoutHandler) {
    // Waiting is asked for, but with an unknown name there is no handler to wait for, so the
    // start-up goes on and succeeds.
    Install(Catalogue(),
            R"({"servicesFacade":{"remoteConfigHandlerTypeName":"Test.Nope","waitForRemoteConfig":true}})");
    EXPECT_EQ(Start(), true);
    EXPECT_EQ(Handler::initCount, 0);
    EXPECT_EQ(Core::RemoteConfigHandler(), nullptr);
}

TEST_F(RegistryTest, InitializeWhenInitializedWarnsInInitializer) {
    Install(TypeCatalogue{});
    EXPECT_EQ(Start(), true);
    bool called = false;
    // Both ways in are tried, through Core and through its initializer. A refused call does not
    // run its callback, not even with false.
    Core::Initialize([&](bool) { called = true; });
    EXPECT_FALSE(called);
    Core::Initializer().Initialize([&](bool) { called = true; });
    EXPECT_FALSE(called);
    EXPECT_TRUE(Logged("Core is already initialized. Cannot initialize it again until it's deinitialized."));
}

TEST_F(RegistryTest, CoreServiceWarnsOnRepeatedCalls) {
    TypeCatalogue c;
    kIA(c);
    kA(c);
    Install(c);
    Start();
    auto a = Core::GetService<A>();
    // Called on the service itself, past the registry. The service keeps its own state: the
    // repeated Initialize is refused, the first Deinitialize is accepted and the second one is
    // refused.
    a->Initialize();
    EXPECT_TRUE(Logged("Cannot initialize service of type 'Test.A'. It's already initialized."));
    a->Deinitialize();
    a->Deinitialize();
    EXPECT_TRUE(Logged("Cannot deinitialize service of type 'Test.A'. It is not initialized."));
}

// The trace covers one attempt from start to finish, so it lists the services that started, the
// failure, and the same services going down in reverse.
struct FailedStartCase {
    const char* name;
    std::vector<Piece> pieces;
    const char* config;
    std::vector<std::string> trace;  // one attempt
};

// F comes after B, and B requires A, so both are running when F fails and there is something to
// take down.
const Piece kFFatalAfterB = [](TypeCatalogue& c) {
    c.Add<F>("Test.F")
        .Implements<ICoreService>()
        .FailCoreInitializationOnServiceInitializationFail()
        .InitializeAfter<B>();
};
const Piece kHandler = [](TypeCatalogue& c) {
    c.Add<Handler>("Test.Handler").Implements<registry::IRemoteConfigHandler>();
};
constexpr const char* kWithHandler = R"({"servicesFacade":{"remoteConfigHandlerTypeName":"Test.Handler"}})";

class FailedStartUps : public RemoteConfigHandlerTest, public ::testing::WithParamInterface<FailedStartCase> {
protected:
    // Adding the comparison counts one for each root object with the host's name, so an object
    // left behind or created twice would show as a number above zero.
    std::size_t HostObjects() {
        std::size_t n = 0;
        for (auto* root : engine_->RootObjects()) n += root->Name() == registry::EngineHostService::HostObjectName;
        return n;
    }
};

// A failed start-up tears down, in reverse order, what it started (the engine
// host included); a retry starts from nothing, and Deinitialize afterwards
// completes instead of being refused.
TEST_P(FailedStartUps, TearDownWhatTheyStarted) {
    const auto& c = GetParam();
    TypeCatalogue catalogue;
    for (const auto& p : c.pieces) p(catalogue);
    Install(catalogue, c.config);
    // Taken from the configuration text, because the handler is created only when the
    // configuration names it; having it in the catalogue is not enough.
    const bool withHandler = std::string_view(c.config).find("Test.Handler") != std::string_view::npos;
    // The second attempt repeats the same checks on the same catalogue, so anything left over from
    // the first would change its trace or its count of host objects.
    for (int attempt = 1; attempt <= 2; ++attempt) {
        Trace().clear();
        EXPECT_EQ(Start(), false) << ConsoleText();
        EXPECT_FALSE(Core::IsInitializing());
        EXPECT_EQ(Trace(), c.trace) << "attempt " << attempt;
        EXPECT_EQ(HostObjects(), 0u) << "attempt " << attempt;
        EXPECT_EQ(Core::EngineHost(), nullptr);
        EXPECT_EQ(Core::GetService<IA>(), nullptr);
        // The count is not reset between attempts, so a configured handler is expected to have
        // been ended once after the first attempt and twice after the second.
        EXPECT_EQ(Handler::deinitCount, withHandler ? attempt : 0);
    }
    int deinitialized = 0;
    // The event is raised and the callback runs although the failed start-up has already taken
    // everything down.
    Core::Deinitialized().Subscribe([&] { ++deinitialized; });
    bool called = false;
    Core::Deinitialize([&] { called = true; });
    EXPECT_TRUE(called);
    EXPECT_EQ(deinitialized, 1);
    EXPECT_FALSE(Core::IsDeinitializing());
    EXPECT_FALSE(Logged("Cannot start deinitialization process until Core is initialized.")) << ConsoleText();
    EXPECT_EQ(Start(), false);  // and it can be started again
}

// In FirstServiceFails nothing started before F, so the trace has no "deinit" entries. In
// CreationFails the configured Test.A does not implement IK, the start-up ends before the first
// service is initialized, and the trace is empty. The last case repeats the first with a handler
// added, and the handler leaves no entry in the trace.
INSTANTIATE_TEST_SUITE_P(
    Registry, FailedStartUps,
    ::testing::Values(FailedStartCase{"ServiceFailsAfterTwoStarted",
                                      {kIA, kA, kBNeedsA, kFFatalAfterB},
                                      "{}",
                                      {"init A", "init B", "fail F", "deinit B", "deinit A"}},
                      FailedStartCase{"FirstServiceFails", {kFFatal, kIA, kA}, "{}", {"fail F"}},
                      FailedStartCase{"CreationFails",
                                      {kIK, kK1, kIA, kA},
                                      R"({"servicesFacade":{"servicesConfig":{"assetsServiceType":"Test.A"}}})",
                                      {}},
                      FailedStartCase{"WithRemoteConfigHandler",
                                      {kHandler, kIA, kA, kBNeedsA, kFFatalAfterB},
                                      kWithHandler,
                                      {"init A", "init B", "fail F", "deinit B", "deinit A"}}),
    [](const auto& info) { return std::string(info.param.name); });

struct ReentrantCase {
    const char* name;
    std::vector<bool> innerShutDowns;  // calls made by the WillDeinitialize subscriber (true: ShutDown)
    bool outerShutDown;
    // The expected flag after the teardown. It is true as soon as one of the calls, inside or
    // outside, was ShutDown.
    bool shuttingDown;
};

class ReentrantTeardown : public RegistryTest, public ::testing::WithParamInterface<ReentrantCase> {};

// A WillDeinitialize subscriber that tears the registry down joins the
// teardown under way: it runs once, every callback runs, and the flags settle.
TEST_P(ReentrantTeardown, JoinsTheTeardownUnderWay) {
    const auto& c = GetParam();
    TypeCatalogue catalogue;
    kIA(catalogue);
    kA(catalogue);
    Install(catalogue);
    ASSERT_EQ(Start(), true);
    Trace().clear();
    std::vector<std::string> calls;
    int will = 0, done = 0;
    // Runs inside the outer call, so each call made here meets a teardown that has already begun.
    Core::WillDeinitialize().Subscribe([&] {
        ++will;
        for (std::size_t i = 0; i < c.innerShutDowns.size(); ++i) {
            // The index is captured by value, because the callback runs after the loop has moved
            // on.
            auto cb = [&calls, i] { calls.push_back("inner " + std::to_string(i)); };
            if (c.innerShutDowns[i])
                Core::ShutDown(cb);
            else
                Core::Deinitialize(cb);
        }
    });
    Core::Deinitialized().Subscribe([&] { ++done; });
    auto outer = [&] { calls.push_back("outer"); };
    if (c.outerShutDown)
        Core::ShutDown(outer);
    else
        Core::Deinitialize(outer);
    // The callbacks run in the order in which the calls were made: with two calls inside, "outer"
    // comes first, then "inner 0" and "inner 1".
    std::vector<std::string> expected{"outer"};
    for (std::size_t i = 0; i < c.innerShutDowns.size(); ++i) expected.push_back("inner " + std::to_string(i));
    EXPECT_EQ(calls, expected);
    EXPECT_EQ(will, 1);
    EXPECT_EQ(done, 1);
    // A single "deinit A" shows that the calls made inside did not take the service down again.
    EXPECT_EQ(Trace(), (std::vector<std::string>{"deinit A"}));
    EXPECT_FALSE(Core::IsDeinitializing());
    EXPECT_FALSE(Core::IsInitialized());
    EXPECT_EQ(Core::IsShuttingDown(), c.shuttingDown);
}

// The cases cover both ways of mixing the calls: a ShutDown inside a Deinitialize turns the
// running teardown into a shutdown, and a Deinitialize inside a ShutDown does not take that back.
INSTANTIATE_TEST_SUITE_P(Registry, ReentrantTeardown,
                         ::testing::Values(ReentrantCase{"DeinitializeInside", {false}, false, false},
                                           ReentrantCase{"ShutDownInside", {true}, false, true},
                                           ReentrantCase{"TwoCallsInside", {false, false}, false, false},
                                           ReentrantCase{"DeinitializeInsideShutDown", {false}, true, true}),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace velmora::testing
