/*
 * Exercises the designer's node model and network editing through gtest cases. The TKuvio cases
 * drive a single node directly: kind switches and their flags, per-port addresses, the parameter
 * write and read cursor, virtual route tables and source route lines. The Network cases build
 * graphs with the TestNetwork helper. Its prompter is scripted with Yes or No answers beforehand
 * and records every prompt text and caption, so each case checks both the resulting links and the
 * questions asked. The last two cases write definition files into the program folder and check how
 * type data and folder lookup are resolved from them.
 */
#include "designer/network.h"

#include <gtest/gtest.h>

#include <filesystem>

#include "designer/definitiontypes.h"
#include "designer/nodelisting.h"
#include "netbuilder.h"
#include "platform/inifile.h"
#include "platform/programdir.h"

namespace kelmor::designer {
namespace {

using platform::Answer;
using testing::TestNetwork;

TEST(TKuvioTest, KindChangesSetFlagsAndMultiPortDropsEmptyAddresses) {
    TKuvio node;
    node.PutAddressAt(1, "0A");  // appends: ["", "0A"]
    node.PutAddressAt(5, "");    // appends: ["", "0A", ""]
    // Switching to Multi drops the empty entries, leaving only "0A"; an index past the end of that
    // list then reads as "@@".
    node.SetKind(Kind::Multi);
    EXPECT_EQ(node.addresses, (std::vector<std::string>{"0A"}));
    EXPECT_EQ(node.GetAddress(), "multi port");
    EXPECT_EQ(node.AddressAt(0), "0A");
    EXPECT_EQ(node.AddressAt(1), "@@");
    node.SetAddress("FF");  // ignored for a multi-port node
    EXPECT_EQ(node.addresses, (std::vector<std::string>{"0A"}));

    // Each kind is expected to set its own flag and clear the others, as the paired EXPECT_FALSE
    // checks show for Mobile and Master.
    node.SetKind(Kind::Mobile);
    EXPECT_TRUE(node.isMobile);
    EXPECT_FALSE(node.isMulti || node.isMaster);
    node.SetKind(Kind::Master);
    EXPECT_TRUE(node.isMaster);
    EXPECT_FALSE(node.isMulti || node.isMobile);
    node.SetKind(Kind::Plain);
    EXPECT_EQ(node.GetKind(), Kind::Plain);

    // A negative index with an empty value is expected to leave the node with no addresses at all.
    node.PutAddressAt(-1, "");
    EXPECT_TRUE(node.addresses.empty());
}

TEST(TKuvioTest, DefinitionFileNameReplacesTheExtension) {
    TKuvio node;
    // The cases cover a bare type, a different extension, ".smf" already present, and a dot inside
    // a folder name. That dot must not be taken as the extension, so "v1.2/RM" gains ".smf"
    // instead of being cut at the first dot.
    for (auto [type, file] : {std::pair{"RM400", "RM400.smf"},
                              {"RM400.ssf", "RM400.smf"},
                              {"RM400.smf", "RM400.smf"},
                              {"v1.2/RM", "v1.2/RM.smf"}}) {
        node.typeName = type;
        EXPECT_EQ(node.DefinitionFileName(), file) << type;
    }
}

TEST(TKuvioTest, PutParameterFollowsTheCursorAndTheShownRule) {
    TKuvio node;
    // A false set-shown flag on a new list appends an all-zero entry and stores nothing.
    node.PutParameter('B', '1', false, true, "5");
    ASSERT_EQ(node.parameters.size(), 1u);
    EXPECT_EQ(node.parameters[0], (modemcfg::ModemParam{0, 0, false, ""}));

    // Clearing returns the list to its fresh state, so the next three writes append entries with
    // shown set.
    node.ClearParameters();
    node.PutParameter('B', '1', true, true, "1");
    node.PutParameter('W', '2', true, false, "2");
    node.PutParameter('S', '3', true, true, "three");
    ASSERT_EQ(node.parameters.size(), 3u);

    // After a rewind, fewer writes leave the rest unchanged; a false flag updates only
    // entries that are shown.
    node.RewindParameters();
    node.PutParameter('B', '1', false, false, "10");  // shown entry: updated
    node.PutParameter('W', '2', false, false, "20");  // not shown: left alone
    EXPECT_EQ(node.parameters[0].value, "10");
    EXPECT_TRUE(node.parameters[0].shown);
    EXPECT_EQ(node.parameters[1].value, "2");
    EXPECT_EQ(node.parameters[2].value, "three");
    EXPECT_EQ(node.parameters.size(), 3u);

    // Passing true restarts reading at the first entry; false continues from the cursor.
    ParameterRead r = node.ReadParameter(true);
    EXPECT_TRUE(r.found);
    EXPECT_EQ(r.type, 'B');
    EXPECT_EQ(r.value, "10");
    node.ReadParameter(false);
    node.ReadParameter(false);
    // The fourth read is past the three entries, so it yields the not-found result: type ' ',
    // level '0' and value "ERROR".
    r = node.ReadParameter(false);
    EXPECT_FALSE(r.found);
    EXPECT_EQ(r.type, ' ');
    EXPECT_EQ(r.level, '0');
    EXPECT_EQ(r.value, "ERROR");
    // A restart after running off the end reads the first entry again.
    EXPECT_EQ(node.ReadParameter(true).value, "10");
}

TEST(TKuvioTest, VirtualTableOrderDependsOnItsFirstEntry) {
    TKuvio addressFirst;
    // Addresses print as 8 upper-case hex digits and labels as 4, so 0xF0 becomes 000000F0 and 3
    // becomes 0003.
    addressFirst.AddAddressRoute(0xF0, 2);
    addressFirst.AddLabelRoute(3, 1);
    EXPECT_EQ(addressFirst.VirtualRoutes(),
              (std::vector<std::string>{"000000F0 <-> 0002", "0003 <-> 0001"}));

    TKuvio labelFirst;
    labelFirst.AddLabelRoute(5, 4);
    labelFirst.AddLabelRoute(3, 2);
    labelFirst.AddAddressRoute(0xAB, 7);
    // With a label route added first, the address route still comes out first. The labels follow
    // sorted by label, 3 before 5, not in insertion order.
    EXPECT_EQ(labelFirst.NextVirtualRoute(true), "000000AB <-> 0007");
    EXPECT_EQ(labelFirst.NextVirtualRoute(false), "0003 <-> 0002");
    EXPECT_EQ(labelFirst.NextVirtualRoute(false), "0005 <-> 0004");
    EXPECT_EQ(labelFirst.NextVirtualRoute(false), "");

    EXPECT_EQ(*labelFirst.VirtualRoutesText(),
              "000000AB <-> 0007\r\n0003 <-> 0002\r\n0005 <-> 0004\r\n");
    // The first reset empties the table but keeps its previous text in virtualRoutesBefore. A
    // second reset on the now empty table clears that saved text.
    labelFirst.ResetVirtualRoutes();
    EXPECT_FALSE(labelFirst.HasVirtualRoutes());
    EXPECT_EQ(*labelFirst.virtualRoutesBefore,
              "000000AB <-> 0007\r\n0003 <-> 0002\r\n0005 <-> 0004\r\n");
    labelFirst.ResetVirtualRoutes();
    EXPECT_FALSE(labelFirst.virtualRoutesBefore.has_value());
}

TEST(TKuvioTest, SourceRouteLinesAreConvertedAndSorted) {
    TKuvio master;
    // Each input line is a hex system address followed by decimal values and a trailing space. The
    // output pads the address to 8 upper-case hex digits and each value to 4 hex digits, so 65535
    // becomes FFFF. Rows are sorted by address, so 00AB comes before 00B2.
    master.AddSourceRoute("B2 3 65535 ");
    master.AddSourceRoute("00ab 3 5 7 ");
    EXPECT_EQ(master.SourceRoutes(),
              (std::vector<std::string>{"000000AB 0003 0005 0007", "000000B2 0003 FFFF"}));
}

TEST(NetworkTest, SetMasterAsksWhenTheNodeHasARouteAndDemotesThePreviousMaster) {
    TestNetwork t;
    TKuvio& a = t.Add("A", "A1", 1, Kind::Master);
    TKuvio& b = t.Add("B", "B2", 2);
    TKuvio& c = t.Add("C", "C3", 3);
    t.Link(a, b);
    // C has only a mobile route, which SetMaster does not count as an incoming route.
    c.mobileRouteParent = &a;

    // B has a normal route from A, so SetMaster must ask first; answering No returns false and
    // leaves the master and the route unchanged.
    t.prompter.Script({Answer::No});
    EXPECT_FALSE(t.net.SetMaster(&b));
    EXPECT_EQ(t.net.masterNode, &a);
    EXPECT_EQ(b.routeParent, &a);
    ASSERT_EQ(t.prompter.Count(), 1u);
    EXPECT_EQ(t.prompter.Prompts()[0].text,
              "Do you want to make this modem as Master and remove incoming route ?");
    EXPECT_EQ(t.prompter.Prompts()[0].caption, "Warning");

    t.prompter.Script({Answer::Yes});
    // Set beforehand so the test can show that promotion clears it.
    b.noAddress = true;
    EXPECT_TRUE(t.net.SetMaster(&b));
    EXPECT_EQ(t.net.masterNode, &b);
    EXPECT_EQ(b.routeParent, nullptr);
    EXPECT_FALSE(b.noAddress);
    // The previous master A is demoted to Plain.
    EXPECT_EQ(a.GetKind(), Kind::Plain);

    // No normal route: no question; the mobile route stays.
    t.prompter.Clear();
    EXPECT_TRUE(t.net.SetMaster(&c));
    EXPECT_EQ(t.prompter.Count(), 0u);
    EXPECT_EQ(c.mobileRouteParent, &a);
    EXPECT_TRUE(t.net.modified && t.net.routesDirty);
}

TEST(NetworkTest, ConnectRefusesTheMasterAsTargetAndLoopsAndAsksBeforeReplacing) {
    TestNetwork t;
    TKuvio& m = t.Add("M", "F0", 1, Kind::Master);
    TKuvio& a = t.Add("A", "A1", 2);
    TKuvio& b = t.Add("B", "B2", 3);
    TKuvio& c = t.Add("C", "C3", 4);
    // Reset so the two refused connections can be shown not to mark the network modified.
    t.net.modified = false;

    // The first argument is the parent and the second the child, as the later routeParent checks
    // show.
    EXPECT_FALSE(t.net.Connect(&a, &m));
    EXPECT_EQ(t.prompter.Texts().back(), "Route can't direct to master !!");
    EXPECT_FALSE(t.net.Connect(&a, &a));
    EXPECT_FALSE(t.net.modified);

    EXPECT_TRUE(t.net.Connect(&m, &a));
    EXPECT_TRUE(t.net.Connect(&a, &b));
    EXPECT_TRUE(t.net.Connect(&b, &c));
    // c -> a would close the loop a -> b -> c -> a.
    t.prompter.Clear();
    // A refused loop asks no question, shows only kRouteLoopText, and leaves the existing links
    // intact.
    EXPECT_FALSE(t.net.Connect(&c, &a));
    EXPECT_EQ(a.routeParent, &m);
    EXPECT_EQ(t.prompter.Texts(), std::vector<std::string>{kRouteLoopText});

    // Replacing asks; No keeps the old route, Yes replaces it.
    t.prompter.Clear();
    // Two answers are scripted, one for each attempt to replace c's existing parent b.
    t.prompter.Script({Answer::No, Answer::Yes});
    EXPECT_FALSE(t.net.Connect(&a, &c));
    EXPECT_EQ(c.routeParent, &b);
    EXPECT_TRUE(t.net.Connect(&a, &c));
    EXPECT_EQ(c.routeParent, &a);
    EXPECT_EQ(t.prompter.Texts()[0], "Replace existing route ??");
    EXPECT_EQ(t.prompter.Prompts()[0].caption, "Question");

    // The mobile view links the mobile parents and asks its own question.
    t.net.mobileView = true;
    t.prompter.Clear();
    // In the mobile view c has no mobile parent yet, so nothing is asked and its normal
    // routeParent stays a.
    EXPECT_TRUE(t.net.Connect(&b, &c));
    EXPECT_EQ(c.mobileRouteParent, &b);
    EXPECT_EQ(c.routeParent, &a);
    t.prompter.Script({Answer::Yes});
    EXPECT_TRUE(t.net.Connect(&a, &c));
    EXPECT_EQ(t.prompter.Texts(), std::vector<std::string>{"Replace existing mobile route ??"});
    EXPECT_EQ(t.net.RouteOf(&c), &a);
}

TEST(NetworkTest, ConnectRefusesAMobileModemAsRouteParentInBothViews) {
    TestNetwork t;
    TKuvio& m = t.Add("M", "F0", 1, Kind::Master);
    TKuvio& car = t.Add("Car", "0C", 2, Kind::Mobile);
    TKuvio& a = t.Add("A", "A1", 3);
    // Each pass resets modified and the prompt log, so the refusal is checked on its own in both
    // the normal and the mobile view.
    for (bool mobileView : {false, true}) {
        t.net.mobileView = mobileView;
        t.net.modified = false;
        t.prompter.Clear();
        EXPECT_FALSE(t.net.Connect(&car, &a));
        EXPECT_EQ(t.prompter.Texts(), std::vector<std::string>{kMobileInRouteText});
        EXPECT_EQ(a.routeParent, nullptr);
        EXPECT_EQ(a.mobileRouteParent, nullptr);
        EXPECT_FALSE(t.net.modified);
    }
    // A mobile modem still hangs at the far end of a route.
    EXPECT_TRUE(t.net.Connect(&m, &car));
    // The mobile view is still on after the loop, so the link is stored as the mobile parent.
    EXPECT_EQ(car.mobileRouteParent, &m);
}

TEST(NetworkTest, DeletingANodeUnlinksItsChildrenAndForgetsTheMaster) {
    TestNetwork t;
    TKuvio& m = t.Add("M", "F0", 1, Kind::Master);
    TKuvio& a = t.Add("A", "A1", 2);
    TKuvio& b = t.Add("B", "B2", 3);
    t.Link(m, a);
    t.Link(a, b);
    b.mobileRouteParent = &a;

    // Declining the confirmation keeps all three nodes.
    t.prompter.Script({Answer::No});
    EXPECT_FALSE(t.net.DeleteNode(&a));
    EXPECT_EQ(t.net.nodes.size(), 3u);

    // Marking a as active checks that deleting it clears both activeNode and currentNode.
    t.net.activeNode = &a;
    t.prompter.Script({Answer::Yes});
    EXPECT_TRUE(t.net.DeleteNode(&a));
    ASSERT_EQ(t.net.nodes.size(), 2u);
    // Both b's normal and mobile links to the deleted a are reset to null rather than left
    // pointing at it.
    EXPECT_EQ(b.routeParent, nullptr);
    EXPECT_EQ(b.mobileRouteParent, nullptr);
    EXPECT_EQ(t.net.activeNode, nullptr);
    EXPECT_EQ(t.net.currentNode, nullptr);

    t.prompter.Script({Answer::Yes});
    EXPECT_TRUE(t.net.DeleteNode(&m));
    EXPECT_EQ(t.net.masterNode, nullptr);
    EXPECT_EQ(t.prompter.Prompts().back().text, "Do you want to delete this modem ?");
}

TEST(NetworkTest, CopyKeepsTypeParametersAndMobileKindOnly) {
    TestNetwork t;
    TKuvio& mobile = t.Add("Mob", "0A", 7, Kind::Mobile);
    mobile.typeName = "RM400.ssf";
    mobile.typeTitle = "RM 400";
    mobile.typeVersion = 5;
    mobile.PutParameter('B', '1', true, true, "3");
    mobile.PutParameter('S', '9', true, false, "x");
    TKuvio& multi = t.Add("Multi", "", 8, Kind::Multi);
    multi.PutAddressAt(0, "0B");
    // The copy is placed from the last mouse position, with its label 15 left and 25 above, at
    // (85, 175).
    t.net.lastMouseX = 100;
    t.net.lastMouseY = 200;
    // Recorded so the copy's system address can be checked as the next counter value.
    int counter = t.net.nodeCounter;

    TKuvio* copy = t.net.CopyNode(&mobile);
    ASSERT_NE(copy, nullptr);
    // The ".ssf" extension is replaced with ".smf", as DefinitionFileName does.
    EXPECT_EQ(copy->typeName, "RM400.smf");
    EXPECT_EQ(copy->typeTitle, "RM 400");
    EXPECT_EQ(copy->typeVersion, 5);
    EXPECT_EQ(copy->GetKind(), Kind::Mobile);
    EXPECT_EQ(copy->parameters, mobile.parameters);
    // Address and name are not copied: the address is empty and the name is "Noname".
    EXPECT_EQ(copy->GetAddress(), "");
    EXPECT_EQ(copy->name, "Noname");
    EXPECT_EQ(copy->systemAddress, counter + 1);
    EXPECT_EQ(copy->LabelLeft(), 85);
    EXPECT_EQ(copy->LabelTop(), 175);
    EXPECT_EQ(t.net.activeNode, copy);
    EXPECT_FALSE(copy->isNew);

    // The Multi kind is not kept; the copy is Plain with no address, although the source had port
    // address "0B".
    TKuvio* plain = t.net.CopyNode(&multi);
    EXPECT_EQ(plain->GetKind(), Kind::Plain);
    EXPECT_EQ(plain->GetAddress(), "");
}

TEST(NetworkTest, NewNodesTakeTheirTypeInformationFromTheDefinitionFile) {
    // The definition is written into the program folder so DefinitionTypeInfo can find RM400.smf
    // there.
    const std::string folder = platform::ProgramDir();
    ASSERT_TRUE(
        platform::WriteFileAtomic(folder + "/RM400.smf",
                                  "[Version]\r\nKelmor ini=1\r\nName=RM 400\r\nVersion number=5\r\n"
                                  "Settings=19200,8,N,1\r\n"));
    kelmor::testing::FakePrompter prompter;
    DefinitionTypeInfo types(folder, false, prompter);
    Network net(prompter, &types);
    TKuvio& known = net.NewNode(Kind::Plain, "RM400", 0, 0);
    EXPECT_EQ(known.typeTitle, "RM 400");
    EXPECT_EQ(known.typeVersion, 5);
    EXPECT_EQ(known.portSettings, "19200,8,N,1");
    // System addresses count up from 1 for each new node.
    EXPECT_EQ(known.systemAddress, 1);
    EXPECT_TRUE(known.isNew);
    // With no definition file, the node gets the fallback title "ERROR", version 0 and settings
    // "9600,8,N,1".
    TKuvio& missing = net.NewNode(Kind::Plain, "NONE", 0, 0);
    EXPECT_EQ(missing.typeTitle, "ERROR");
    EXPECT_EQ(missing.typeVersion, 0);
    EXPECT_EQ(missing.portSettings, "9600,8,N,1");
    EXPECT_EQ(missing.systemAddress, 2);
}

TEST(NetworkTest, EveryCallerFindsADefinitionInTheProgramFolderFirstThenInTheSamples) {
    const std::string own = platform::ProgramDir() + "/own";
    const std::string samples = platform::ProgramDir() + "/samples";
    std::filesystem::create_directories(own);
    std::filesystem::create_directories(samples);
    auto write = [](const std::string& path, const std::string& name, const char* more) {
        ASSERT_TRUE(platform::WriteFileAtomic(
            path, "[Version]\r\nKelmor ini=1\r\nName=" + name + "\r\n" + more +
                      "[Properties]\r\nB01=Channel\r\nB01_v=3\r\n"));
    };
    write(own + "/RM400.smf", "RM 400 own", "");
    write(samples + "/RM400.smf", "RM 400 sample", "");
    write(samples + "/RM500.smf", "RM 500", "");
    // RM600 is marked not routable, so it is left out when the catalogue is asked for routable
    // types only.
    write(samples + "/RM600.smf", "RM 600", "Routable=false\r\n");
    const std::vector<std::string> folders{own, samples};

    // RM400 exists in both folders but is listed only once.
    EXPECT_EQ(modemcfg::Catalogue(folders, true), (std::vector<std::string>{"RM400", "RM500"}));
    EXPECT_EQ(modemcfg::Catalogue(folders, false),
              (std::vector<std::string>{"RM400", "RM500", "RM600"}));
    EXPECT_EQ(modemcfg::FolderOf(folders, "RM400.smf"), own);
    EXPECT_EQ(modemcfg::FolderOf(folders, "RM500.smf"), samples);
    // A file found in no folder resolves to the first folder.
    EXPECT_EQ(modemcfg::FolderOf(folders, "NONE.smf"), own);

    kelmor::testing::FakePrompter prompter;
    DefinitionTypeInfo types(folders, false, prompter);
    Network net(prompter, &types);
    EXPECT_EQ(net.NewNode(Kind::Plain, "RM400", 0, 0).typeTitle, "RM 400 own");
    TKuvio& sample = net.NewNode(Kind::Plain, "RM500", 0, 0);
    EXPECT_EQ(sample.typeTitle, "RM 500");
    // The listing reads captions from the sample folder's RM500 definition, so the Channel caption
    // from B01 is shown with this node's own value 7.
    sample.parameters = {{'B', '0', true, "7"}};
    NodeListingSource listings(folders, '0');
    NodeListing rows = listings(sample);
    ASSERT_GE(rows.size(), 4u);
    EXPECT_EQ(rows[3].caption, "Channel:");
    EXPECT_EQ(rows[3].value, "7");
}

}  // namespace
}  // namespace kelmor::designer
