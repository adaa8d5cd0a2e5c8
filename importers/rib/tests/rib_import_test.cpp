// RIB.plg end to end on small RIB texts: what each request sends, the
// statuses, and the damaged and hostile inputs.
#include "rib_fixture.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstring>

using namespace rib_test;

namespace {

// The line break at the end lets another request follow directly when texts are joined. This is a
// plain pointer, so a join with a string literal needs std::string(triangle) on one side.
const char* const triangle = "Polygon \"P\" [0 0 0 1 0 0 1 1 0]\n";
// The importer's degree factor, slightly below pi/180 (0.0174532925...). With it 90 degrees become
// 1.570795 radians, whose cosine is about 1.3e-6 instead of 0. That is far more than the
// tolerances used here, so expected values have to be computed with this factor and not with an
// exact one.
const double k = 0.01745327777777778;

// One text and the result expected of it. Only the action status varies between cases: the test
// expects 0 from initialisation and termination for all of them, so a file that cannot be opened
// does not fit here and is tested under RibStatuses.
struct status_case {
  // Also becomes the last part of the test's name, so it has to be unique among the cases and hold
  // only letters, digits and underscores.
  const char* name;
  std::string text;
  qlong action;
  std::vector<std::string> codes;  // host requests, in order
};

// GoogleTest finds this by argument-dependent lookup, so it has to stay in the namespace of
// status_case. Without it a case would be printed as the raw bytes of the struct.
void PrintTo(const status_case& c, std::ostream* os) { *os << c.name; }

class RibStatus : public ::testing::TestWithParam<status_case> {};

// The list of codes is compared whole and in order, so an extra request, a missing one or a
// swapped pair fails. This also holds for cases that end in an error: what was sent before the
// error has to be in the list.
TEST_P(RibStatus, SendsWhatItReadsAndEndsWithItsStatus) {
  const status_case& c = GetParam();
  const testhost::import_result r = import(c.text);
  EXPECT_EQ(r.init_status, 0);
  EXPECT_EQ(r.action_status, c.action);
  EXPECT_EQ(r.terminate_status, 0);
  EXPECT_EQ(codes(r), c.codes);
  // The streamed message is evaluated only when the expectation fails, so front() is not called on
  // an empty list.
  EXPECT_TRUE(r.breaches.empty()) << r.breaches.front();
}

// Blocks opened and not closed, about 1.5 MB of text. The polygon at the very end shows where
// reading stops: the case expects -1997 and no request, so the import has to give up on the
// nesting before it gets there.
const std::string deep_blocks = [] {
  std::string s;
  for (int i = 0; i < 100000; ++i) s += "AttributeBegin\n";
  return s + triangle;
}();

// Objects 1..40, each instancing the one before twice: 2^40 polygons asked for.
const std::string instance_bomb = [] {
  // Object 1 holds one polygon, object 2 two, object 3 four: object i stands for 2^(i-1), while
  // the text stays under 4 KB. The nesting is only 40 deep, far below the bound of 500, so it is
  // the amount read again that has to stop this import, not the depth.
  std::string s = "ObjectBegin 1\n" + std::string(triangle) + "ObjectEnd\n";
  // Starts at 2 because object 1 holds the polygon itself. An object is defined before the next
  // one instances it, so no instance here refers to an object not yet known.
  for (int i = 2; i <= 40; ++i)
    s += "ObjectBegin " + std::to_string(i) + "\nObjectInstance " + std::to_string(i - 1) + "\nObjectInstance " +
         std::to_string(i - 1) + "\nObjectEnd\n";
  return s + "ObjectInstance 40\n";
}();

// The codes expected wherever a single polygon gets through, either because the rest is skipped or
// because the import ends after it.
const std::vector<std::string> one_polygon = {"plgn"};

// The last argument names the tests, and GoogleTest stops the program on a repeated or malformed
// name. Two outcomes are easily confused: geometry that reads well but cannot be used, such as a
// polygon of two points, is left out with status 0, while text that cannot be read, such as eight
// numbers for three points, ends the import with -1997. In the overflow cases two scales of 1e300
// multiply to 1e600, and a coordinate of 1e10 scaled by 1e300 gives 1e310, both beyond the largest
// double of about 1.8e308.
INSTANTIATE_TEST_SUITE_P(
    Cases, RibStatus,
    ::testing::Values(
        // Not one request of the table: no RIB scene.
        status_case{"empty_file", "", -2000, {}},
        status_case{"nul_bytes", std::string(4096, '\0'), -2000, {}},
        status_case{"prose", "this is a line of prose, not a scene.\n", -2000, {}},
        status_case{"bytes_of_no_scene", [] {
                      std::string s;
                      // A fixed seed, so the bytes are the same on every run and a failure can be
                      // repeated.
                      std::uint32_t x = 12345;
                      for (int i = 0; i < 20000; ++i) {
                        // Unsigned arithmetic wraps modulo 2^32 by definition, so the sequence
                        // does not depend on the platform. The first state is 3554416254.
                        x = x * 1103515245u + 12345u;
                        // Takes the top byte of the state, 211 for the first one. The low bits of
                        // such a generator repeat after very few steps and would give a regular
                        // pattern instead of mixed bytes.
                        s += char(x >> 24);
                      }
                      return s;
                    }(),
                    -2000, {}},
        status_case{"requests_outside_the_table_only", "Display \"a.tif\" \"file\" \"rgb\"\nFormat 64 64 1\n", -2000, {}},
        status_case{"a_request_of_the_table_alone", "Version 3.03\n", 0, {}},
        // Motion blocks: one request per time of the same object; the
        // first is read, the others skipped with their arguments.
        status_case{"motion_block_of_polygons",
                    "MotionBegin [0 0.5 1]\n" + std::string(triangle) + triangle + triangle + "MotionEnd\n" + triangle,
                    0, {"plgn", "plgn"}},
        status_case{"motion_block_of_spheres", "MotionBegin [0 1] Sphere 1 -1 1 360 Sphere 2 -2 2 360 MotionEnd\n", 0,
                    {"sphm"}},
        status_case{"motion_block_of_meshes",
                    "MotionBegin [0 1]\nPatchMesh \"bilinear\" 2 \"nonperiodic\" 2 \"nonperiodic\" \"P\" [0 0 0 1 0 0 0 1 0 1 1 0]\n"
                    "PatchMesh \"bilinear\" 2 \"nonperiodic\" 2 \"nonperiodic\" \"P\" [0 0 1 1 0 1 0 1 1 1 1 1]\nMotionEnd\n",
                    0, {"plgn"}},
        // A block keyword ends a motion block left open.
        status_case{"motion_block_without_end",
                    "AttributeBegin\nMotionBegin [0 1]\n" + std::string(triangle) + triangle + "AttributeEnd\n" + triangle,
                    0, {"plgn", "plgn"}},
        status_case{"motion_block_in_an_object",
                    "ObjectBegin 1\nMotionBegin [0 1]\n" + std::string(triangle) + triangle +
                        "MotionEnd\nObjectEnd\nObjectInstance 1\nObjectInstance 1\n",
                    0, {"plgn", "plgn"}},
        // Arguments end at the next keyword: a colour without brackets no
        // longer swallows the request after it.
        status_case{"colour_without_brackets", "Color 1 0 0\n" + std::string(triangle), 0, one_polygon},
        status_case{"colour_with_brackets", "Color [1 0 0]\n" + std::string(triangle), 0, one_polygon},
        status_case{"colour_short_of_an_argument", "Color 1 0\n" + std::string(triangle), -1997, {}},
        status_case{"file_ends_after_sphere", "Sphere", -1997, {}},
        status_case{"file_ends_inside_sphere", "Sphere 1 -1 1", -1997, {}},
        status_case{"sphere_with_a_word", std::string(triangle) + "Sphere 1 x 1 360\n", -1997, one_polygon},
        status_case{"incomplete_last_point", "Polygon \"P\" [0 0 0 1 0 0 1 1]\n", -1997, {}},
        status_case{"array_cut_by_a_keyword", "Polygon \"P\" [0 0 0 1 0 0 1 1 0\nSphere 1 -1 1 360\n", -1997, {}},
        status_case{"unterminated_string", "Surface \"matte", -1997, {}},
        // A keyword spelled inside a string starts nothing.
        status_case{"keyword_inside_a_string", "Attribute \"identifier\" \"name\" [\"Sphere\"]\n" + std::string(triangle),
                    0, one_polygon},
        // Requests outside the table are skipped with their arguments.
        status_case{"requests_outside_the_table",
                    "MotionBegin [0 1]\nDisk 0 0.5 360\nPointsPolygons [3] [0 1 2] \"P\" [0 0 0 1 0 0 1 1 0]\n"
                    "SubdivisionMesh \"catmull-clark\" [3] [0 1 2] [\"interpolateboundary\"] [0 0] [] []"
                    " \"P\" [0 0 0 1 0 0 1 1 0]\nNuPatch 4 4 [0 0 0 0 1 1 1 1] 0 1 4 4 [0 0 0 0 1 1 1 1] 0 1"
                    " \"Pw\" [0 0 0 1]\nCurves \"linear\" [2] \"nonperiodic\" \"P\" [0 0 0 1 0 0]\nMotionEnd\n"
                    "Display \"Sphere.tif\" \"file\" \"rgba\"\nsphere 1 -1 1 360\n" +
                        std::string(triangle),
                    0, one_polygon},
        status_case{"unknown_patch_type", "Patch \"bspline\" \"P\" [0 0 0]\n" + std::string(triangle), 0, one_polygon},
        status_case{"world_end_without_world", "WorldEnd\n" + std::string(triangle), 0, one_polygon},
        status_case{"attribute_without_end", "AttributeBegin\n" + std::string(triangle), 0, one_polygon},
        // Sizes and counts taken from the file.
        status_case{"polygon_of_two_points", "Polygon \"P\" [0 0 0 1 0 0]\n", 0, {}},
        status_case{"polygon_closing_on_its_first_point", "Polygon \"P\" [0 0 0 1 0 0 0 0 0]\n", 0, {}},
        status_case{"bilinear_patch_of_three_points", "Patch \"bilinear\" \"P\" [0 0 0 1 0 0 1 1 0]\n", 0, {}},
        status_case{"bicubic_patch_of_fifteen_points",
                    "Patch \"bicubic\" \"P\" [" + [] {
                      std::string s;
                      // 45 numbers make fifteen whole points, one short of the sixteen a bicubic
                      // patch needs. The list itself is well formed, so the patch is left out with
                      // status 0. A count that is no multiple of three would be a syntax error
                      // instead.
                      for (int i = 0; i < 45; ++i) s += "1 ";
                      return s;
                    }() + "]\n",
                    0, {}},
        status_case{"mesh_short_of_points", "PatchMesh \"bicubic\" 4 \"nonperiodic\" 4 \"nonperiodic\" \"P\" [0 0 0]\n", 0, {}},
        status_case{"mesh_of_huge_size", "PatchMesh \"bicubic\" 1e30 \"nonperiodic\" 1e30 \"nonperiodic\" \"P\" [0 0 0]\n",
                    0, {}},
        status_case{"mesh_wrap_word_unknown", "PatchMesh \"bicubic\" 4 \"sideways\" 4 \"nonperiodic\"\n", -1997, {}},
        status_case{"general_polygon_sizes_past_points",
                    "GeneralPolygon [4 4] \"P\" [0 0 0 4 0 0 4 4 0 0 4 0 1 1 0 2 1 0 1 2 0]\n", 0, {}},
        status_case{"general_polygon_huge_size", "GeneralPolygon [1e20] \"P\" [0 0 0 4 0 0 4 4 0]\n", 0, {}},
        status_case{"general_polygon_negative_size", "GeneralPolygon [-3 6] \"P\" [0 0 0 4 0 0 4 4 0]\n", 0, {}},
        status_case{"points_polygons_index_outside", "PointsGeneralPolygons [1] [3] [0 1 3] \"P\" [0 0 0 1 0 0 1 1 0]\n",
                    0, {}},
        status_case{"points_polygons_counts_disagree",
                    "PointsGeneralPolygons [2] [3] [0 1 2] \"P\" [0 0 0 1 0 0 1 1 0]\n", 0, {}},
        // Numbers.
        status_case{"number_beyond_double", "Polygon \"P\" [1e999 0 0 1 0 0 1 1 0]\n", -1997, {}},
        status_case{"number_of_400_digits", "Polygon \"P\" [" + std::string(400, '9') + " 0 0 1 0 0 1 1 0]\n", -1997, {}},
        // A transformation that overflows: the geometry is not sent.
        status_case{"transformation_beyond_any_number",
                    "Scale 1e300 1e300 1e300\nScale 1e300 1e300 1e300\n" + std::string(triangle) +
                        "Sphere 1 -1 1 360\nLightSource \"pointlight\" 1 \"from\" [1 1 1]\nWorldBegin\nWorldEnd\n",
                    0, {"came"}},
        // Finite values that overflow once transformed: each such item is
        // dropped, and the import goes on.
        status_case{"items_beyond_any_number_once_transformed",
                    "AttributeBegin\nScale 1e300 1e300 1e300\nPolygon \"P\" [1e10 0 0 0 1e10 0 0 0 1e10]\n"
                    "Sphere 1e10 -1e10 1e10 360\nTorus 1e9 1e9 0 360 360\n"
                    "PatchMesh \"bilinear\" 2 \"nonperiodic\" 2 \"nonperiodic\" \"P\" [0 0 0 1e10 0 0 0 1 0 1 1 0]\n"
                    "LightSource \"pointlight\" 1 \"from\" [1e10 0 0]\nSphere 1 -1 1 360\nAttributeEnd\n" +
                        std::string(triangle),
                    0, {"sphm", "plgn"}},
        status_case{"light_whose_range_overflows",
                    "LightSource \"distantlight\" 1 \"from\" [-1e308 0 0] \"to\" [1e308 0 0]\n"
                    "LightSource \"spotlight\" 2 \"coneangle\" [1e307]\n" + std::string(triangle),
                    0, one_polygon},
        status_case{"surface_whose_parameter_overflows",
                    "Surface \"matte\" \"Ka\" [-200]\n" + std::string(triangle), 0, one_polygon},
        status_case{"not_a_number", "Polygon \"P\" [nan 0 0 1 0 0 1 1 0]\n", -1997, {}},
        status_case{"basis_step_zero", "Basis \"bezier\" 0 \"bezier\" 3\n", -1997, {}},
        status_case{"basis_unknown_name", "Basis \"linear\" 1 \"bezier\" 3\n", -1997, {}},
        // Hostile nesting and instancing end with a status.
        status_case{"deep_nesting", deep_blocks, -1997, {}},
        status_case{"object_instancing_itself",
                    "ObjectBegin 1\nObjectInstance 1\n" + std::string(triangle) + "ObjectEnd\nObjectInstance 1\n", 0,
                    one_polygon},
        status_case{"objects_instancing_each_other",
                    "ObjectBegin 1\nObjectInstance 2\n" + std::string(triangle) +
                        "ObjectEnd\nObjectBegin 2\nObjectInstance 1\nObjectEnd\nObjectInstance 2\n",
                    0, one_polygon},
        status_case{"undefined_object", "ObjectInstance 2\n", 0, {}},
        status_case{"object_without_handle", "ObjectBegin \"name\"\nObjectEnd\n", -1997, {}}),
    [](const ::testing::TestParamInfo<status_case>& i) { return std::string(i.param.name); });

// Instances that multiply stop at a bound on what is read again, well
// before the 2^40 polygons they ask for; what was sent stays sent.
TEST(RibObjects, InstancesOfInstancesStopAtABound) {
  // The bound ends the import with -1999, a status of its own, and not with the -1997 of text that
  // cannot be read.
  const testhost::import_result r = import(instance_bomb);
  EXPECT_EQ(r.action_status, -1999);
  // The exact number of polygons depends on where the bound lies, so only a range is checked: some
  // were sent before the stop, and far fewer than the text asks for.
  EXPECT_GT(count(r, "plgn"), 0u);
  EXPECT_LT(count(r, "plgn"), 1000000u);
  EXPECT_TRUE(r.breaches.empty());
}

// The first point of the request number `which`, counted from 0 among those with this code, in the
// order they were sent.
testhost::point3 first_point(const testhost::import_result& r, const char* code, std::size_t which = 0) {
  const auto list = r.of(code);
  // A missing request or an empty point list gives NaN. Comparisons with NaN are false, so near()
  // fails and the test reports it, instead of reading past the end of a list.
  if (which >= list.size() || list[which]->points.empty()) return {NAN, NAN, NAN};
  return list[which]->points[0];
}

// ---- blocks ------------------------------------------------------------------------

TEST(RibBlocks, EachClosingKeywordEndsItsOwnBlock) {
  // The inner block adds (0, 1, 0) and takes it away again at its end. A closing keyword that
  // ended nothing would leave the first polygon at (1, 1, 0), and one that ended both blocks would
  // put it at (0, 0, 0), so the expected (1, 0, 0) tells the three apart.
  const testhost::import_result r = import(
      "AttributeBegin\n Translate 1 0 0\n AttributeBegin\n  Translate 0 1 0\n AttributeEnd\n"
      " Polygon \"P\" [0 0 0 1 0 0 1 1 0]\nAttributeEnd\nPolygon \"P\" [0 0 0 1 0 0 1 1 0]\n");
  ASSERT_TRUE(r.ok());
  ASSERT_EQ(count(r, "plgn"), 2u);
  EXPECT_TRUE(near(first_point(r, "plgn", 0), 1, 0, 0));  // inside the outer block, after the inner one
  EXPECT_TRUE(near(first_point(r, "plgn", 1), 0, 0, 0));  // after both
}

TEST(RibBlocks, ColourRestartsGreyInEveryAttributeBlock) {
  // The same surface is set inside and after the block, so any difference between the two shaders
  // comes from the colour in force.
  const testhost::import_result r =
      import("Color [1 0 0]\nAttributeBegin\nSurface \"matte\"\nAttributeEnd\nSurface \"matte\"\n");
  ASSERT_TRUE(r.ok());
  const auto shaders = r.of("shad");
  ASSERT_EQ(shaders.size(), 2u);
  // 0.5 times 255 is 127.5, cut to 127 and not rounded to 128.
  EXPECT_EQ(shaders[0]->as<zul_shader>().rgb[0], 127);  // 0.5 grey inside the block
  // The red set before the block is back after it, so the grey replaces the colour only for the
  // length of the block.
  EXPECT_EQ(shaders[1]->as<zul_shader>().rgb[0], 255);
  EXPECT_EQ(shaders[1]->as<zul_shader>().rgb[1], 0);
}

// TransformBegin and TransformEnd save and restore the transformation; a
// colour set between them stays.
TEST(RibBlocks, TransformEndRestoresTheTransformationButKeepsTheColour) {
  // The two checks pull in opposite directions: the polygon back at the origin shows that the
  // translation was undone, and the red shader shows that the colour was not. Treating
  // TransformBegin like AttributeBegin would fail the second one.
  const testhost::import_result r = import("TransformBegin\nTranslate 1 0 0\nColor [1 0 0]\nTransformEnd\n" +
                                           std::string(triangle) + "Surface \"matte\"\n");
  ASSERT_TRUE(r.ok());
  EXPECT_TRUE(near(first_point(r, "plgn"), 0, 0, 0));
  ASSERT_EQ(count(r, "shad"), 1u);
  EXPECT_EQ(r.of("shad")[0]->as<zul_shader>().rgb[0], 255);
}

TEST(RibBlocks, ObjectsInstancedInsideObjectsAndWhatFollowsThem) {
  // Defining an object sends nothing; its requests are read when it is instanced, under the
  // transformation in force there. The Translate stands after both definitions, yet the instanced
  // polygons are at z = 7. Object 2 gives the polygon of object 1 and then its own, the next
  // instance gives object 1 again, and the plain polygon comes last: four in all.
  const testhost::import_result r = import(
      "ObjectBegin 1\nPolygon \"P\" [0 0 0 1 0 0 1 1 0]\nObjectEnd\n"
      "ObjectBegin 2\nObjectInstance 1\nPolygon \"P\" [5 0 0 6 0 0 6 1 0]\nObjectEnd\n"
      "Translate 0 0 7\nObjectInstance 2\nObjectInstance 1\nPolygon \"P\" [9 0 0 10 0 0 10 1 0]\n");
  ASSERT_TRUE(r.ok());
  ASSERT_EQ(count(r, "plgn"), 4u);
  EXPECT_TRUE(near(first_point(r, "plgn", 0), 0, 0, 7));
  EXPECT_TRUE(near(first_point(r, "plgn", 1), 5, 0, 7));
  EXPECT_TRUE(near(first_point(r, "plgn", 2), 0, 0, 7));
  // Reading goes on after the last instance where it left off, with the transformation unchanged
  // by what was instanced.
  EXPECT_TRUE(near(first_point(r, "plgn", 3), 9, 0, 7));
}

// An unbalanced block inside an object ends with the object: the requests
// after the definition are read once, where they stand.
TEST(RibBlocks, AnObjectWithAnOpenBlockEndsWithItsDefinition) {
  // The definition leaves its AttributeBegin open. The instance has to stop at ObjectEnd all the
  // same.
  const testhost::import_result r =
      import("ObjectBegin 1\nAttributeBegin\n" + std::string(triangle) + "ObjectEnd\nObjectInstance 1\n" +
             "Polygon \"P\" [5 0 0 6 0 0 6 1 0]\n");
  ASSERT_TRUE(r.ok());
  // One polygon from the instance and one from the text after it. A third would mean that the
  // instance ran on past its definition.
  ASSERT_EQ(count(r, "plgn"), 2u);
  EXPECT_TRUE(near(first_point(r, "plgn", 1), 5, 0, 0));
}

TEST(RibBlocks, WorldBeginSendsTheCameraOfTheTransformationBeforeIt) {
  // The transformation before WorldBegin takes the world to the camera, so the camera's place is
  // its inverse: Translate 0 0 5 puts the eye at z = -5, looking one unit along +z to z = -4. The
  // second camera has a scale of 0, which has no inverse.
  const testhost::import_result r =
      import("Projection \"perspective\" \"fov\" 30\nTranslate 0 0 5\nWorldBegin\nWorldEnd\n"
             "Projection \"orthographic\"\nScale 0 0 0\nWorldBegin\nWorldEnd\n");
  ASSERT_TRUE(r.ok());
  const auto cameras = r.of("came");
  ASSERT_EQ(cameras.size(), 2u);
  const camera_record& a = cameras[0]->as<camera_record>();
  EXPECT_EQ(a.lens, 30.0);  // a value without brackets
  EXPECT_TRUE(near({a.eye.x, a.eye.y, a.eye.z}, 0, 0, -5));
  EXPECT_TRUE(near({a.target.x, a.target.y, a.target.z}, 0, 0, -4));
  EXPECT_TRUE(near({a.up.x, a.up.y, a.up.z}, 0, 0, 1));
  // A singular camera transformation: the camera stays at the origin.
  const camera_record& b = cameras[1]->as<camera_record>();
  // The second Projection gives no field of view. Its lens is the default again and not the 30 of
  // the first camera.
  EXPECT_EQ(b.lens, 45.0);
  EXPECT_TRUE(near({b.eye.x, b.eye.y, b.eye.z}, 0, 0, 0));
  EXPECT_TRUE(near({b.target.x, b.target.y, b.target.z}, 0, 0, 1));
}

// Where the cameras stand, in the order they were sent. The callers check the length before they
// index it, because a world that sends no camera would leave the list short.
std::vector<testhost::point3> eyes(const testhost::import_result& r) {
  std::vector<testhost::point3> out;
  for (const auto* c : r.of("came")) {
    // This k is a camera record and hides the degree factor of the same name inside the loop.
    const camera_record& k = c->as<camera_record>();
    out.push_back({k.eye.x, k.eye.y, k.eye.z});
  }
  return out;
}

// A frame starts from the transformation before it and gives it back at
// its end, so that each frame's camera is its own.
TEST(RibBlocks, EachFrameStartsFromTheTransformationBeforeIt) {
  // The eye is the inverse of the summed translations. Frame 1 has (1, 0, 5) and gives (-1, 0,
  // -5); frame 2 has (0, 2, 5) and gives (0, -2, -5). If frame 1 did not give its translation
  // back, the second eye would have x = -1. The last world stands outside the frames and sees only
  // the first Translate.
  const testhost::import_result r = import(
      "Translate 0 0 5\n"
      "FrameBegin 1\nTranslate 1 0 0\nWorldBegin\nWorldEnd\nFrameEnd\n"
      "FrameBegin 2\nTranslate 0 2 0\nWorldBegin\nWorldEnd\nFrameEnd\n"
      "WorldBegin\n" + std::string(triangle) + "WorldEnd\n");
  ASSERT_TRUE(r.ok()) << r.action_status;
  const auto e = eyes(r);
  ASSERT_EQ(e.size(), 3u);
  EXPECT_TRUE(near(e[0], -1, 0, -5));
  EXPECT_TRUE(near(e[1], 0, -2, -5));
  EXPECT_TRUE(near(e[2], 0, 0, -5));
  EXPECT_TRUE(near(first_point(r, "plgn"), 0, 0, 0));  // the world starts from the identity
}

// Identity drops the transformation in force, outside a world and in it;
// in a block only the block's.
TEST(RibBlocks, IdentityResetsTheCurrentTransformation) {
  // Without the first Identity the second camera would still carry the Translate 1 0 0 and stand
  // at (-1, -3, 0). In the world, the Identity in the block puts the first polygon at the origin,
  // and AttributeEnd brings the translation by 5 back for the second.
  const testhost::import_result r = import(
      "Translate 1 0 0\nWorldBegin\nWorldEnd\n"
      "Identity\nTranslate 0 3 0\nWorldBegin\n"
      "Translate 5 0 0\nAttributeBegin\nIdentity\n" + std::string(triangle) + "AttributeEnd\n" + triangle +
      "WorldEnd\n");
  ASSERT_TRUE(r.ok()) << r.action_status;
  const auto e = eyes(r);
  ASSERT_EQ(e.size(), 2u);
  EXPECT_TRUE(near(e[0], -1, 0, 0));
  EXPECT_TRUE(near(e[1], 0, -3, 0));
  EXPECT_TRUE(near(first_point(r, "plgn", 0), 0, 0, 0));
  EXPECT_TRUE(near(first_point(r, "plgn", 1), 5, 0, 0));
}

// Of a motion block's samples the first is the object, where its first
// transformation puts it.
TEST(RibBlocks, MotionBlocksGiveTheObjectAtItsFirstTime) {
  // Both samples of a block applied one after the other would add up: the translations would put
  // the polygon at x = 10 and the matrices at y = 9. Only the first of each is used, which gives
  // (1, 2, 0).
  const testhost::import_result r =
      import("MotionBegin [0 1]\nTranslate 1 0 0\nTranslate 9 0 0\nMotionEnd\n"
             "MotionBegin [0 1]\nSphere 0.5 -0.5 0.5 360\nSphere 0.4 -0.4 0.4 270\nMotionEnd\n"
             "MotionBegin [0 1]\nConcatTransform [1 0 0 0 0 1 0 0 0 0 1 0 0 2 0 1]\n"
             "ConcatTransform [1 0 0 0 0 1 0 0 0 0 1 0 0 7 0 1]\nMotionEnd\n" +
             std::string(triangle));
  ASSERT_TRUE(r.ok()) << r.action_status;
  ASSERT_EQ(count(r, "sphm"), 1u);
  const quadric_surface_record& sphere = r.of("sphm")[0]->as<quadric_surface_record>();
  EXPECT_EQ(sphere.radius, 0.5);
  EXPECT_EQ(sphere.sweep, 360);
  // The sphere stands between the two moving transformations, so it has only the first of them.
  EXPECT_EQ(sphere.matrix[3], 1);  // the translation for column vectors
  ASSERT_EQ(count(r, "plgn"), 1u);
  EXPECT_TRUE(near(first_point(r, "plgn"), 1, 2, 0));
}

// Bicubic patch meshes in motion, as a ship scene gives them: the patches
// of the first mesh only.
TEST(RibBlocks, MotionBlocksOfBicubicMeshesSendTheFirstMeshOnly) {
  // Four points across and seven along, the u index running fastest as a patch mesh lists them.
  std::string points;
  for (int v = 0; v < 7; ++v)
    for (int u = 0; u < 4; ++u) points += std::to_string(u) + " " + std::to_string(v) + " 0 ";
  const std::string mesh = "PatchMesh \"bicubic\" 4 \"nonperiodic\" 7 \"nonperiodic\" \"P\" [" + points + "]\n";
  const testhost::import_result r =
      import("Basis \"bezier\" 3 \"bezier\" 3\nMotionBegin [0 0.5 1]\n" + mesh + mesh + mesh + "MotionEnd\n" + mesh);
  ASSERT_TRUE(r.ok()) << r.action_status;
  // At a Bezier step of 3, seven points hold windows starting at 0 and 3, and four points hold
  // one. Sending every sample of the motion block would give 8 patches instead of 4.
  EXPECT_EQ(count(r, "patb"), 4u);  // two windows per mesh, two meshes
}

// A distant or spot light without "from" or "to" shines from the origin
// along +z, both placed by the transformation in force.
TEST(RibLights, DistantAndSpotLightsTakeTheDefaultPoints) {
  // The first light has neither point and no transformation, so it shows the bare defaults. The
  // second gives only "from": its z is -5 + 3 = -2, while the default (0, 0, 1) moves to (1, 2,
  // 4). The third gives only "to", under a rotation added after the translation.
  const testhost::import_result r = import(
      "LightSource \"distantlight\" 1\n"
      "Translate 1 2 3\nLightSource \"spotlight\" 2 \"from\" [0 0 -5]\n"
      "Rotate 90 1 0 0\nLightSource \"distantlight\" 3 \"to\" [0 0 4]\n");
  ASSERT_TRUE(r.ok()) << r.action_status;
  const auto lights = r.of("ligh");
  ASSERT_EQ(lights.size(), 3u);
  // Turns a point of the host's record into the type that near() takes.
  auto at = [](const host_point& p) { return testhost::point3{p.x, p.y, p.z}; };
  const light_record& d = lights[0]->as<light_record>();
  EXPECT_TRUE(near(at(d.point_a), 0, 0, 0));
  EXPECT_TRUE(near(at(d.point_b), 0, 0, 1));
  // The two points are one unit apart, and the range expected for that is 2.
  EXPECT_EQ(d.range_a, 2.0);
  const light_record& s = lights[1]->as<light_record>();
  EXPECT_TRUE(near(at(s.point_a), 1, 2, -2));
  EXPECT_TRUE(near(at(s.point_b), 1, 2, 4));
  EXPECT_TRUE(near(at(s.point_c), 1, 2, 4));
  // Rotated about x by 90 degrees (the importer's degree factor), then
  // translated: "from" the origin stays at the translation.
  const light_record& t = lights[2]->as<light_record>();
  EXPECT_TRUE(near(at(t.point_a), 1, 2, 3));
  // Turning (0, 0, 4) about x gives y = -4 sin and z = 4 cos of the angle. With the importer's
  // factor the cosine leaves about 5e-6 in z, far above the tolerance of 1e-12, so an exact right
  // angle would fail here.
  EXPECT_TRUE(near(at(t.point_b), 1, 2 - 4 * std::sin(90 * k), 3 + 4 * std::cos(90 * k), 1e-12));
}

TEST(RibBlocks, CameraWithoutProjectionHasTheDefaultLens) {
  // No transformation and no Projection stand before the world, and a camera is still sent for it.
  const testhost::import_result r = import("WorldBegin\nWorldEnd\n");
  ASSERT_EQ(count(r, "came"), 1u);
  EXPECT_EQ(r.of("came")[0]->as<camera_record>().lens, 45.0);
}

// ---- transformations ----------------------------------------------------------------

TEST(RibTransforms, NewTransformationsApplyToTheObjectFirst) {
  // The point (1, 0, 0) is scaled to (2, 0, 0) and then moved to (3, 2, 3). In the opposite order
  // it would be moved to (2, 2, 3) first and end at (4, 4, 6).
  const testhost::import_result r = import("Translate 1 2 3\nScale 2 2 2\nPolygon \"P\" [1 0 0 2 0 0 2 1 0]\n");
  EXPECT_TRUE(near(first_point(r, "plgn"), 3, 2, 3));
}

TEST(RibTransforms, RotationUsesTheDegreeFactorAndAZeroAxisRotatesNothing) {
  // The block keeps the first rotation away from the second polygon, so the second shows the zero
  // axis alone.
  const testhost::import_result r =
      import("AttributeBegin\nRotate 90 0 0 1\nPolygon \"P\" [1 0 0 2 0 0 2 1 0]\n"
             "AttributeEnd\nRotate 90 0 0 0\nPolygon \"P\" [1 0 0 2 0 0 2 1 0]\n");
  ASSERT_EQ(count(r, "plgn"), 2u);
  EXPECT_TRUE(near(first_point(r, "plgn", 0), std::cos(90 * k), std::sin(90 * k), 0, 1e-15));
  // The tolerance is 0: the point has to come through unchanged. Scaling an axis of length zero to
  // unit length would divide by zero and turn the coordinates into NaN.
  EXPECT_TRUE(near(first_point(r, "plgn", 1), 1, 0, 0, 0));
}

TEST(RibTransforms, TransformAndConcatTransformWithAndWithoutBrackets) {
  // In RIB order the translation is in the last row, elements 12 to 14. The matrices are a move by
  // (1, 2, 3) and a scale by 2, so the point ends at (3, 2, 3) just as with Translate and Scale.
  // The second matrix has no brackets and has to stop after its sixteen numbers, at the next
  // keyword.
  const testhost::import_result r = import(
      "Transform [1 0 0 0 0 1 0 0 0 0 1 0 1 2 3 1]\nConcatTransform 2 0 0 0 0 2 0 0 0 0 2 0 0 0 0 1\n"
      "Polygon \"P\" [1 0 0 2 0 0 2 1 0]\n");
  ASSERT_TRUE(r.ok());
  EXPECT_TRUE(near(first_point(r, "plgn"), 3, 2, 3));
}

// ---- quadrics -----------------------------------------------------------------------

TEST(RibQuadrics, RecordsFromTheHostWithTheirMatrixTransposed) {
  // One Translate applies to all of them, and the records carry it in their matrix: the points are
  // expected in the quadric's own coordinates, untouched by the move.
  const testhost::import_result r = import(
      "Translate 1 2 3\nSphere 1 -1 1 360\nSphere 1 -2 2 180\nCylinder 2 0 1 90\nCone 3 1 360\n"
      "Hyperboloid 1 0 0 0 1 1 270\nParaboloid 1 0 2 360\nTorus 2 0.5 0 90 360\n");
  ASSERT_TRUE(r.ok()) << r.action_status;
  EXPECT_EQ(codes(r), (std::vector<std::string>{"sphm", "sphm", "cylm", "conm", "hypm", "parm", "torm"}));
  const auto& s = r.of("sphm")[0]->as<quadric_surface_record>();
  EXPECT_TRUE(near({s.point[2].x, s.point[2].y, s.point[2].z}, 0, 0, -1));
  EXPECT_TRUE(near({s.point[3].x, s.point[3].y, s.point[3].z}, 0, 0, 1));
  // RIB gives the translation in elements 12, 13 and 14. Transposed, it is in 3, 7 and 11.
  EXPECT_EQ(s.matrix[3], 1);
  EXPECT_EQ(s.matrix[7], 2);
  EXPECT_EQ(s.matrix[11], 3);
  EXPECT_EQ(s.sweep, 360);
  // No Surface stands in this text, and -1 is expected where a shader's index would be.
  EXPECT_EQ(s.shader, -1);
  const auto& s2 = r.of("sphm")[1]->as<quadric_surface_record>();
  // The radius at height z is the root of r*r - z*z. For a radius of 1 and z of -2 or 2 that is 1
  // - 4 = -3, and 0 is used in place of the NaN a square root would give.
  EXPECT_EQ(s2.point[2].x, 0);  // a negative radicand
  EXPECT_EQ(s2.point[3].x, 0);
  const auto& cone = r.of("conm")[0]->as<quadric_surface_record>();
  // The apex: a height of 3 on the axis, over a base of radius 1.
  EXPECT_TRUE(near({cone.point[3].x, cone.point[3].y, cone.point[3].z}, 0, 0, 3));
  EXPECT_EQ(cone.radius, 1);
  const auto& t = r.of("torm")[0]->as<quadric_surface_record>();
  EXPECT_TRUE(near({t.point[1].x, t.point[1].y, t.point[1].z}, 2, 0, 0));
  // The tube's centre is at distance 2 and its radius is 0.5. The point lies at the tube's end
  // angle of 90 degrees, again through the importer's factor, so x is a little more than 2.
  EXPECT_TRUE(near({t.point[3].x, t.point[3].y, t.point[3].z}, 2 + 0.5 * std::cos(90 * k), 0, 0.5 * std::sin(90 * k)));
  EXPECT_EQ(t.radius, 0.5);
}

TEST(RibQuadrics, HostAllocationFailureEndsWithNine) {
  // The host refuses memory, which stops the sphere. The polygon before it gets through, and the
  // one after it is not reached, so exactly one request is expected.
  testhost::options o;
  o.country = 0;
  o.allocate_fails = true;
  const testhost::import_result r = import(std::string(triangle) + "Sphere 1 -1 1 360\n" + triangle, o);
  EXPECT_EQ(r.action_status, 9);
  EXPECT_EQ(codes(r), one_polygon);
  // Two parts of the text are checked, because a text about memory in general would pass the first
  // check alone.
  EXPECT_NE(r.error_text.find("memory"), std::string::npos) << r.error_text;
  // The importer's own text of 9, not the framework's shared one.
  EXPECT_NE(r.error_text.find("quadric surface"), std::string::npos) << r.error_text;
}

// ---- point lists --------------------------------------------------------------------

TEST(RibPoints, ParameterNamesMatchWhole) {
  // The colours "Cs" and "Cemit1" are passed over with their values, and a type in front of the
  // name does not hide "P". "Pz" begins like "P" but is another name, so the fourth polygon has no
  // points and is left out with status 0: three polygons from four requests.
  const testhost::import_result r = import(
      "Polygon \"Cs\" [1 0 0 1 0 0 1 0 0] \"P\" [0 0 0 1 0 0 1 1 0]\n"
      "Polygon \"vertex point P\" [0 0 1 1 0 1 1 1 1] \"constant color Cemit1\" [2 2 2]\n"
      "Polygon \"Pw\" [0 0 4 2 2 0 4 2 2 2 4 2]\n"
      "Polygon \"Pz\" [0 0 0 1 0 0 1 1 0]\n");
  ASSERT_TRUE(r.ok()) << r.action_status;
  ASSERT_EQ(count(r, "plgn"), 3u);
  EXPECT_TRUE(near(first_point(r, "plgn", 0), 0, 0, 0));
  EXPECT_TRUE(near(first_point(r, "plgn", 1), 0, 0, 1));
  EXPECT_TRUE(near(first_point(r, "plgn", 2), 0, 0, 2));  // (0 0 4) / 2
  EXPECT_TRUE(near(r.of("plgn")[2]->points[1], 1, 0, 2));
}

// Point lists whose numbers come partly straight from the buffer and partly
// from the general reader (long spellings of whole numbers), so that runs of
// numbers end inside points, and lists across the end of the read buffer:
// every point whole, divided by w, moved, in order; a point left incomplete
// is -1997.
TEST(RibPoints, PointsCutAcrossRunsOfNumbersStayWhole) {
  // Spells a whole number in one of four ways without changing its value. As 7 and 11 share no
  // factor, the long spellings come at i = 0, 5 and 8 and then again every 11 numbers. A point has
  // 3 or 4 numbers, neither of which divides 11, so over the list the long spellings fall on every
  // coordinate in turn.
  const auto spell = [](int v, int i) {
    const std::string d = std::to_string(v);
    switch ((i * 7) % 11) {
      case 0: return d + ".000000000000000000000";  // 22 fraction digits
      case 1: return d + "e0000";                    // a 4-digit exponent
      case 2: return "00000000000000000000" + d;     // 20 leading zeros
      default: return d;
    }
  };
  // The leading comment line only shifts the list within the file. With a padding of 65400 the
  // first number of a "P" list is at offset 65431; with 10 it is near the start.
  for (const std::size_t padding : {std::size_t(10), std::size_t(65400), std::size_t(65533)})
    for (const bool pw : {false, true}) {
      std::string text = "#" + std::string(padding, 'x') + "\nTranslate 1 2 3\nPolygon \"" + (pw ? "Pw" : "P") + "\" [";
      int i = 0;
      for (int p = 0; p < 60; ++p) {
        const int w = pw ? 2 : 1;
        // The coordinates are multiplied by w beforehand, so both forms describe the same points.
        // For p = 1 and "Pw" the text holds 2 4 8 2, which is (1, 2, 4) after the division and (2,
        // 4, 7) after the Translate.
        for (const int v : {p * w, 2 * p * w, (3 * p + 1) * w}) text += spell(v, i++) + " ";
        if (pw) text += spell(w, i++) + " ";
      }
      const testhost::import_result r = import(text + "]\n");
      ASSERT_TRUE(r.ok()) << r.action_status << " padding " << padding << (pw ? " Pw" : " P");
      ASSERT_EQ(count(r, "plgn"), 1u);
      const auto& points = r.of("plgn")[0]->points;
      // Asserted before the loop, which indexes 60 points.
      ASSERT_EQ(points.size(), 60u);
      // Compared with a tolerance of 0: the values are small whole numbers, exact in a double
      // through the division by 2 and the move, so any difference means that a number was lost or
      // read into the wrong place.
      for (int p = 0; p < 60; ++p)
        EXPECT_TRUE(near(points[std::size_t(p)], p + 1, 2 * p + 2, 3 * p + 4, 0)) << p << " padding " << padding;
    }
  // Ten numbers leave one over and eleven leave two, the last of these in a long spelling, so
  // numbers read either way have to count towards the same point. The "Pw" list has fifteen: a
  // multiple of 3 but not of 4, so it would pass if it were counted as "P". The last one is a
  // single number without brackets.
  for (const char* incomplete : {"Polygon \"P\" [0 0 0 1 0 0 1 1 0 5]\n",
                                 "Polygon \"P\" [0 0 0 1 0 0 1 1 0 5 00000000000000000000005]\n",
                                 "Polygon \"Pw\" [0 0 0 1 1 0 0 1 1 1 0 1 4 4 4]\n", "Polygon \"P\" 1\n"})
    EXPECT_EQ(import(incomplete).action_status, -1997) << incomplete;
}

TEST(RibPoints, BilinearPatchCornersRunRoundIt) {
  // The patch lists its points row by row: (0,0), (1,0), (0,1), (1,1). A polygon has to go round
  // the edge, so the last two change places. Sent in the order given, the outline would cross
  // itself.
  const testhost::import_result r = import("Patch \"bilinear\" \"P\" [0 0 0 1 0 0 0 1 0 1 1 0]\n");
  ASSERT_EQ(count(r, "plgn"), 1u);
  const auto& p = r.of("plgn")[0]->points;
  ASSERT_EQ(p.size(), 4u);
  EXPECT_TRUE(near(p[1], 1, 0, 0));
  EXPECT_TRUE(near(p[2], 1, 1, 0));
  EXPECT_TRUE(near(p[3], 0, 1, 0));
}

// The points parameter of a mesh of nu by nv points, u running fastest. x is the column and y is
// the row, so a point that comes back shows which grid point it was taken from.
std::string grid(int nu, int nv) {
  std::string s = "\"P\" [";
  for (int v = 0; v < nv; ++v)
    for (int u = 0; u < nu; ++u) s += std::to_string(u) + " " + std::to_string(v) + " 0 ";
  return s + "]\n";
}

TEST(RibPatches, BicubicMeshesByTheirBasisSteps) {
  struct mesh_case {
    std::string text;
    std::size_t patches;
  };
  // Along a direction of n points, windows of four start at every step: (n - 4) / step + 1 of them
  // if it is nonperiodic, n / step if it is periodic. So 7 points at step 3 give 2, the 6 by 5
  // mesh at step 1 gives 3 times 2 = 6, and 6 points wrapped at step 3 give 2 each way, 4 in all.
  const std::vector<mesh_case> cases = {
      {"Basis \"bezier\" 3 \"bezier\" 3\nPatchMesh \"bicubic\" 4 \"nonperiodic\" 4 \"nonperiodic\" " + grid(4, 4), 1},
      {"Basis \"bezier\" 3 \"bezier\" 3\nPatchMesh \"bicubic\" 7 \"nonperiodic\" 4 \"nonperiodic\" " + grid(7, 4), 2},
      {"Basis \"b-spline\" 1 \"b-spline\" 1\nPatchMesh \"bicubic\" 6 \"nonperiodic\" 5 \"nonperiodic\" " + grid(6, 5),
       6},
      {"Basis \"bezier\" 3 \"bezier\" 3\nPatchMesh \"bicubic\" 6 \"periodic\" 6 \"periodic\" " + grid(6, 6), 4},
      // No Basis yet: the default Bezier basis, sent first.
      {"PatchMesh \"bicubic\" 7 \"nonperiodic\" 4 \"nonperiodic\" " + grid(7, 4), 2},
  };
  for (const mesh_case& c : cases) {
    const testhost::import_result r = import(c.text);
    EXPECT_TRUE(r.ok()) << c.text;
    EXPECT_EQ(count(r, "patb"), c.patches) << c.text;
    // Asserted because the next line reads the first request. A basis has to reach the host before
    // the patches that use it.
    ASSERT_FALSE(r.requests.empty());
    EXPECT_EQ(r.requests[0].code, "base");
    EXPECT_TRUE(r.breaches.empty()) << r.breaches.front();
  }
  // Wrapped windows reach back to the first points.
  const testhost::import_result r =
      import("Basis \"bezier\" 3 \"bezier\" 3\nPatchMesh \"bicubic\" 6 \"periodic\" 6 \"periodic\" " + grid(6, 6));
  // The last window starts at column 3 and row 3 and takes 3, 4, 5 and then 0 in both directions.
  // Point 3 ends its first row, at column 0 and row 3, and point 15 is the corner where both have
  // wrapped.
  const auto last = r.of("patb").back();
  EXPECT_TRUE(near(last->points[3], 0, 3, 0));
  EXPECT_TRUE(near(last->points[15], 0, 0, 0));
}

TEST(RibPatches, DefaultBasisBeforeTheFirstBicubicPatch) {
  // Two patches but one basis: the default is sent before the first and not repeated for the
  // second.
  const testhost::import_result r = import("Patch \"bicubic\" " + grid(4, 4) + "Patch \"bicubic\" " + grid(4, 4));
  ASSERT_TRUE(r.ok());
  EXPECT_EQ(codes(r), (std::vector<std::string>{"base", "patb", "patb"}));
  // The first row of the Bezier matrix begins -1, 3.
  EXPECT_EQ(r.requests[0].doubles[0], -1);
  EXPECT_EQ(r.requests[0].doubles[1], 3);
}

TEST(RibPatches, BilinearMeshesAreQuads) {
  // Three points across make two quads if the mesh is open and three if it is periodic; with two
  // rows that is 2 + 3 = 5. The corners of the second quad run round it, as for a single bilinear
  // patch.
  const testhost::import_result r =
      import("PatchMesh \"bilinear\" 3 \"nonperiodic\" 2 \"nonperiodic\" " + grid(3, 2) +
             "PatchMesh \"bilinear\" 3 \"periodic\" 2 \"nonperiodic\" " + grid(3, 2));
  ASSERT_TRUE(r.ok());
  EXPECT_EQ(count(r, "patb"), 0u);
  const auto quads = r.of("plgn");
  ASSERT_EQ(quads.size(), 5u);
  EXPECT_TRUE(near(quads[1]->points[0], 1, 0, 0));
  EXPECT_TRUE(near(quads[1]->points[1], 2, 0, 0));
  EXPECT_TRUE(near(quads[1]->points[2], 2, 1, 0));
  EXPECT_TRUE(near(quads[1]->points[3], 1, 1, 0));
  EXPECT_TRUE(near(quads[4]->points[1], 0, 0, 0));  // the wrapped quad closes the ring
}

// Quads of a mesh periodic both ways wrap in both; a quad whose corners
// coincide keeps its distinct ones, and one left with fewer than three is
// not sent.
TEST(RibPatches, BilinearMeshesWrapBothWaysAndDropCollapsedQuads) {
  // The second mesh gives the corners (0,0), (1,0), (1,0), (0,0) round its quad. The last repeats
  // the first and is left out, while the two equal neighbours both stay, so three points are
  // expected. The third mesh is one point four times over and sends nothing, which leaves four
  // quads from the first mesh and one from the second.
  const testhost::import_result r =
      import("PatchMesh \"bilinear\" 2 \"periodic\" 2 \"periodic\" \"P\" [0 0 0 1 0 0 0 1 0 1 1 0]\n"
             "PatchMesh \"bilinear\" 2 \"nonperiodic\" 2 \"nonperiodic\" \"P\" [0 0 0 1 0 0 0 0 0 1 0 0]\n"
             "PatchMesh \"bilinear\" 2 \"nonperiodic\" 2 \"nonperiodic\" \"P\" [5 5 5 5 5 5 5 5 5 5 5 5]\n");
  ASSERT_TRUE(r.ok());
  const auto quads = r.of("plgn");
  ASSERT_EQ(quads.size(), 5u);
  // The quads start at (0,0), (1,0), (0,1) and (1,1), with u running fastest. A step past the last
  // column or row goes back to 0, so the last quad starts at (1,1) and reaches back to the other
  // three points.
  const double corners[4][4][2] = {{{0, 0}, {1, 0}, {1, 1}, {0, 1}},
                                   {{1, 0}, {0, 0}, {0, 1}, {1, 1}},
                                   {{0, 1}, {1, 1}, {1, 0}, {0, 0}},
                                   {{1, 1}, {0, 1}, {0, 0}, {1, 0}}};
  for (int q = 0; q < 4; ++q) {
    ASSERT_EQ(quads[q]->points.size(), 4u) << q;
    for (int c = 0; c < 4; ++c)
      EXPECT_TRUE(near(quads[q]->points[c], corners[q][c][0], corners[q][c][1], 0)) << q << " " << c;
  }
  ASSERT_EQ(quads[4]->points.size(), 3u);
  EXPECT_TRUE(near(quads[4]->points[0], 0, 0, 0));
  EXPECT_TRUE(near(quads[4]->points[1], 1, 0, 0));
  EXPECT_TRUE(near(quads[4]->points[2], 1, 0, 0));
}

TEST(RibPatches, BasisMatricesAndNamesAreSentAsGiven) {
  // A matrix written out for u and a name for v, to show that the two forms can be mixed in one
  // request.
  const testhost::import_result r =
      import("Basis [1 0 0 0 0 1 0 0 0 0 1 0 0 0 0 1] 4 \"catmull-rom\" 1\n");
  ASSERT_TRUE(r.ok());
  ASSERT_EQ(count(r, "base"), 1u);
  const auto& d = r.of("base")[0]->doubles;
  EXPECT_EQ(d[0], 1);
  EXPECT_EQ(d[1], 0);
  // The v matrix follows the sixteen numbers of the u matrix. The first row of Catmull-Rom begins
  // -0.5, 1.5.
  EXPECT_EQ(d[16], -0.5);
  EXPECT_EQ(d[17], 1.5);
}

// ---- polygons with holes ------------------------------------------------------------

TEST(RibPolygons, GeneralPolygonContoursAddUpToItsPoints) {
  // The sizes cut one list of points into contours, the outer one first. 4 + 3 uses up the seven
  // points of the first polygon; the second and third use up their six and four before any point
  // is dropped, so the sizes sent can be smaller than those in the file.
  const testhost::import_result r = import(
      "GeneralPolygon [4 3] \"P\" [0 0 0 4 0 0 4 4 0 0 4 0 1 1 0 2 1 0 1 2 0]\n"
      "GeneralPolygon [4 2] \"P\" [0 0 0 4 0 0 4 4 0 0 4 0 1 1 0 2 1 0]\n"
      "GeneralPolygon [4] \"P\" [0 0 0 4 0 0 4 4 0 0 0 0]\n");
  ASSERT_TRUE(r.ok());
  const auto g = r.of("gpgn");
  ASSERT_EQ(g.size(), 3u);
  EXPECT_EQ(g[0]->counts, (std::vector<qlong>{4, 3}));
  EXPECT_EQ(g[0]->as<holed_polygon_record>().npoints, 7);
  EXPECT_EQ(g[1]->counts, (std::vector<qlong>{4}));  // a hole of two points is dropped
  EXPECT_EQ(g[2]->counts, (std::vector<qlong>{3}));  // the repeated first point is dropped
  EXPECT_TRUE(r.breaches.empty()) << r.breaches.front();
}

TEST(RibPolygons, PointsGeneralPolygonsBecomeOnePolyhedron) {
  // The first list counts contours per face, the second indices per contour. The faces have 1 and
  // 2 contours, so three sizes, and 3 + 4 + 3 = 10 indices. Corners 0 to 2 are used by both faces
  // but sent once, which leaves 7 points.
  const testhost::import_result r = import(
      "PointsGeneralPolygons [1 2] [3 4 3] [0 1 2  0 1 2 3  4 5 6] "
      "\"P\" [0 0 0 1 0 0 1 1 0 0 1 0 0.2 0.2 0 0.4 0.2 0 0.2 0.4 0]\n");
  ASSERT_TRUE(r.ok());
  ASSERT_EQ(count(r, "plyd"), 1u);
  const auto& p = *r.of("plyd")[0];
  EXPECT_EQ(p.rings_per_face, (std::vector<qlong>{1, 2}));
  EXPECT_EQ(p.counts, (std::vector<qlong>{3, 4, 3}));
  EXPECT_EQ(p.indices.size(), 10u);
  EXPECT_EQ(p.points.size(), 7u);
  EXPECT_TRUE(r.breaches.empty()) << r.breaches.front();
}

// ---- surfaces and lights -------------------------------------------------------------

TEST(RibSurfaces, ShadersOnceByValueAndClampedColours) {
  // A new shader sends three requests: "shad", "shan" with its name and "crsh" with its index. One
  // equal to a shader already sent needs only "crsh". Matte, plastic and metal are new, and two
  // mattes are repeats: 3 + 3 + 1 + 3 + 1 = 11 requests.
  const testhost::import_result r = import(
      "Color [1 0 0]\nSurface \"matte\"\nSurface \"plastic\" \"uniform float Kd\" [0.8]\nSurface \"matte\"\n"
      "Color [2 -1 0.5]\nSurface \"metal\" \"Ks\" 4\nColor [1]\nSurface \"matte\"\n");
  ASSERT_TRUE(r.ok());
  EXPECT_EQ(codes(r), (std::vector<std::string>{"shad", "shan", "crsh", "shad", "shan", "crsh", "crsh", "shad",
                                                "shan", "crsh", "crsh"}));
  const zul_shader& matte = r.of("shad")[0]->as<zul_shader>();
  EXPECT_EQ(std::vector<int>(matte.rgb, matte.rgb + 15),
            (std::vector<int>{255, 0, 0, 127, 127, 127, 0, 0, 0, 0, 0, 0, 255, 255, 255}));
  EXPECT_EQ(matte.param[0], 50.0);
  EXPECT_EQ(matte.param[2], 1.0);
  const zul_shader& plastic = r.of("shad")[1]->as<zul_shader>();
  // 0.8 of full red, 204 out of 255.
  EXPECT_EQ(plastic.rgb[0], 204);  // Kd 0.8 under the inline type
  EXPECT_EQ(plastic.param[0], 0.1);
  EXPECT_EQ(r.of("shan")[1]->name, "plastic");
  EXPECT_EQ(r.of("crsh")[2]->index, 0);  // the first matte again
  const zul_shader& metal = r.of("shad")[2]->as<zul_shader>();
  // The colour (2, -1, 0.5) is held between 0 and 1 before it is scaled, which gives 255, 0 and
  // 127.
  EXPECT_EQ(std::vector<int>(metal.rgb, metal.rgb + 6), (std::vector<int>{255, 0, 127, 255, 255, 255}));
  EXPECT_EQ(r.of("crsh")[4]->index, 0);  // Color [1]: (1, 0, 0), the first matte
}

TEST(RibSurfaces, ARefusedShaderEndsTheImportWithItsAnswer) {
  testhost::options o;
  // Answers are counted from 1 for each code, so this refuses the second "shad". The metal's name
  // and index are then not sent, and the last polygon is not reached.
  o.request_answers["shad"][2] = 5;
  const testhost::import_result r =
      import("Surface \"matte\"\n" + std::string(triangle) + "Surface \"metal\"\n" + triangle, o);
  EXPECT_EQ(r.action_status, 5);
  EXPECT_EQ(codes(r), (std::vector<std::string>{"shad", "shan", "crsh", "plgn", "shad"}));
}

TEST(RibLights, KindsColoursAndPlaces) {
  // The four lights differ in how their values are written: with and without brackets, with and
  // without a type before the name, and with a number or a string as the handle.
  const testhost::import_result r = import(
      "LightSource \"ambientlight\" 1 \"intensity\" [0.2]\n"
      "LightSource \"distantlight\" 2 \"float intensity\" 0.5 \"from\" [0 0 0] \"to\" [0 0 1]\n"
      "LightSource \"spotlight\" 3 \"coneangle\" [0.5] \"lightcolor\" [2 0.5 -1] \"shadowname\" [\"s.shad\"]"
      " \"point from\" [1 2 3]\n"
      "Translate 0 0 10\nLightSource \"pointlight\" \"key\"\n");
  ASSERT_TRUE(r.ok()) << r.action_status;
  const auto lights = r.of("ligh");
  ASSERT_EQ(lights.size(), 3u);  // the ambient light is not sent
  const light_record& d = lights[0]->as<light_record>();
  EXPECT_EQ(d.kind, 0);
  EXPECT_EQ(d.flags, 0x0A);
  EXPECT_EQ(d.intensity, 0.5);
  EXPECT_EQ(std::vector<int>(d.rgb, d.rgb + 3), (std::vector<int>{255, 255, 255}));  // no lightcolor: white
  const light_record& s = lights[1]->as<light_record>();
  EXPECT_EQ(s.kind, 2);
  EXPECT_EQ(s.flags, 0x0B);
  EXPECT_EQ(std::string(s.name), "3");
  // The angle is given in radians and sent in degrees, about 28.65 here. The factor differs from
  // 180/pi in the ninth decimal place, and EXPECT_DOUBLE_EQ would notice the difference.
  EXPECT_DOUBLE_EQ(s.cone_angle, 0.5 * 57.29577950560105);
  EXPECT_EQ(std::vector<int>(s.rgb, s.rgb + 3), (std::vector<int>{255, 127, 0}));
  EXPECT_EQ(s.point_a.z, 3);  // the parameter after the unknown one is read
  const light_record& p = lights[2]->as<light_record>();
  EXPECT_EQ(p.kind, 1);
  EXPECT_EQ(std::string(p.name), "key");
  // A point light without "from" stands at the origin, which the Translate moves to z = 10.
  EXPECT_EQ(p.point_a.z, 10);
}

// ---- statuses and texts -------------------------------------------------------------

TEST(RibStatuses, FileNotOpened) {
  testhost::options en;
  en.country = 0;
  // Calls the host directly, since import() would create the file first. Initialisation fails with
  // -1998, and the action after it is expected to give -1.
  const testhost::import_result r = testhost::run_import(plugin(), "/nonexistent/scene.rib", en);
  EXPECT_EQ(r.init_status, -1998);
  EXPECT_EQ(r.action_status, -1);
  EXPECT_EQ(r.terminate_status, 0);
  EXPECT_EQ(r.error_text, "File not found");
}

// Objects 1..600, each instancing the one before: a chain deeper than the
// nesting bound.
const std::string instance_chain = [] {
  // Each object instances only one other, so the whole chain holds a single polygon and little is
  // read again. Only the depth is excessive, the opposite of instance_bomb.
  std::string s = "ObjectBegin 1\n" + std::string(triangle) + "ObjectEnd\n";
  for (int i = 2; i <= 600; ++i)
    s += "ObjectBegin " + std::to_string(i) + "\nObjectInstance " + std::to_string(i - 1) + "\nObjectEnd\n";
  return s + "ObjectInstance 600\n";
}();

// Statuses of several causes: get_error_text gives the cause found, in
// English and French; the status stays the same.
TEST(RibStatuses, TextsSayWhyTheImportFailed) {
  // Provides paths that exist but cannot be imported, used by the first three cases.
  testkit::not_regular_files odd;
  struct reason_case {
    const char* name;
    std::string path;  // empty: `text` imported as a file of its own
    std::string text;
    qlong status;
    const char* english;  // a part of the text
    const char* french;
  };
  const std::vector<reason_case> cases = {
      {"folder", odd.folder, "", -1998, "not a regular file", "pas un fichier ordinaire"},
      {"fifo", odd.fifo, "", -1998, "not a regular file", "pas un fichier ordinaire"},
      {"device", odd.device, "", -1998, "not a regular file", "pas un fichier ordinaire"},
      // Its size reads 0 and every read fails: a read error, not an empty scene.
      {"unreadable_contents", "/proc/self/mem", "", -1998, "could not be read", "n'a pas pu être lu"},
      {"nothing_of_rib", "", "", -2000, "No RIB request was found", "Aucune requête RIB"},
      {"deep_nesting", "", deep_blocks, -1997, "nest more than 500 deep", "plus de 500 niveaux"},
      {"instance_chain", "", instance_chain, -1997, "nest more than 500 deep", "plus de 500 niveaux"},
      {"number_out_of_range", "", "Polygon \"P\" [1e999 0 0 1 0 0 1 1 0]\n", -1997, "beyond the range",
       "dépasse l'étendue"},
      {"number_out_of_range_bare", "", "Translate 1e999 0 0\n", -1997, "beyond the range", "dépasse l'étendue"},
      {"instance_budget", "", instance_bomb, -1999, "instances multiply", "se multiplient"},
      {"plain_syntax_error", "", "Sphere 1 x", -1997, "Unexpected token", "mot inattendu"},
  };
  for (const reason_case& c : cases) {
    // 0 asks for the English text and 1 for the French one.
    for (const qlong country : {0, 1}) {
      testhost::options o;
      o.country = country;
      const testhost::import_result r = c.path.empty() ? import(c.text, o) : testhost::run_import(plugin(), c.path, o);
      // A file that cannot be opened or read fails at initialisation, and the action's status then
      // says nothing about the cause. When initialisation gives 0, the action's status counts:
      // -1998 for the folder comes from the first and -1997 for the deep nesting from the second.
      EXPECT_EQ(r.init_status == 0 ? r.action_status : r.init_status, c.status) << c.name;
      EXPECT_NE(r.error_text.find(country == 0 ? c.english : c.french), std::string::npos)
          << c.name << ": " << r.error_text;
    }
  }
}

// A file that may not be read. Root may read any file: the import then
// runs under another user's identity.
TEST(RibStatuses, TextOfAFileThatMayNotBeRead) {
  testkit::fixture_file f("rib_unreadable.rib", std::string(triangle));
  ASSERT_EQ(chmod(f.path.c_str(), 0), 0);
  const bool root = geteuid() == 0;
  // The identity is changed only if the test runs as root; other users are already kept out by the
  // file's mode. It applies to the whole process, so both imports are run before it is changed
  // back and nothing is checked in between.
  if (root && seteuid(65534) != 0) GTEST_SKIP() << "root cannot take another identity";
  testhost::options en, fr;
  en.country = 0;
  fr.country = 1;
  const testhost::import_result e = testhost::run_import(plugin(), f.path, en);
  const testhost::import_result r = testhost::run_import(plugin(), f.path, fr);
  if (root) {
    // Possible because seteuid leaves the real user as root. It comes before the expectations, so
    // that a failed check cannot leave the process, and the tests after this one, under the other
    // identity.
    ASSERT_EQ(seteuid(0), 0);
  }
  EXPECT_EQ(e.init_status, -1998);
  EXPECT_NE(e.error_text.find("not allowed to read"), std::string::npos) << e.error_text;
  EXPECT_EQ(r.init_status, -1998);
  EXPECT_NE(r.error_text.find("pas le droit de le lire"), std::string::npos) << r.error_text;
}

// A host's answer that ends the import is its status, whatever number it
// is; its text says that the host stopped the import, also where the
// number is one of the importer's own statuses.
TEST(RibStatuses, AHostsRefusalIsReportedAsOne) {
  struct refusal {
    const char* name;
    bool progress;  // else the first "plgn"
    qlong answer;
  };
  // -1998, -1999 and 9 are also statuses the importer gives for causes of its own: a file not
  // opened, too many instances, no memory. The number stays as the host gave it, but the text of
  // that cause must not be used.
  for (const refusal& c : {refusal{"request_-1998", false, -1998}, refusal{"request_-1999", false, -1999},
                           refusal{"request_9", false, 9}, refusal{"progress_-1999", true, -1999}}) {
    for (const qlong country : {0, 1}) {
      testhost::options o;
      o.country = country;
      // The first progress report or the first polygon is refused, depending on the case. Both
      // have to lead to the same text.
      if (c.progress)
        o.progress_answers[1] = c.answer;
      else
        o.request_answers["plgn"][1] = c.answer;
      const testhost::import_result r = import(std::string(triangle) + triangle, o);
      EXPECT_EQ(r.action_status, c.answer) << c.name;
      EXPECT_EQ(r.error_text, country == 0 ? "The host application stopped the import: it refused a request or a "
                                             "progress report of the plug-in."
                                           : "L'application hôte a interrompu l'importation : elle a refusé une "
                                             "requête ou un compte rendu d'avancement du module.")
          << c.name;
    }
  }
}

TEST(RibStatuses, TextsOfTheImportersCodesByCountry) {
  testhost::options en;
  en.country = 0;
  EXPECT_EQ(import("Sphere", en).error_text, "Unexpected token");
  EXPECT_EQ(import("Sphere").error_text, "mot inattendu");  // the host's default country is French
  // 2, 3 and 8 select Japanese, German and Spanish. Numbers without a text of their own, here 9
  // and 11, get the English one.
  for (const auto& c : std::vector<std::pair<qlong, std::string>>{
           {2, "処理できない記述があります。"}, {3, "Unerwartetes Zeichen"}, {8, "Palabra clave equivocada"},
           {9, "Unexpected token"}, {11, "Unexpected token"}}) {
    testhost::options o;
    o.country = c.first;
    const testhost::import_result r = import("Sphere", o);
    EXPECT_EQ(r.error_text, c.second) << c.first;
    // The transcript shows that the plug-in gave its name to the host during the import.
    EXPECT_NE(std::find(r.transcript.begin(), r.transcript.end(), "name \"RIB\""), r.transcript.end());
  }
}

TEST(RibStatuses, HostAnswersPassOnAsTheirLowWord) {
  testhost::options first_progress;
  first_progress.country = 0;
  // Stops the import at its first progress report, which comes before any polygon is sent: no
  // request is expected although the text has two.
  first_progress.progress_answers[1] = 14;
  const testhost::import_result a = import(std::string(triangle) + triangle, first_progress);
  EXPECT_EQ(a.action_status, 14);
  EXPECT_TRUE(a.requests.empty());
  // Whatever the number, the text says the host stopped the import.
  EXPECT_EQ(a.error_text, "The host application stopped the import: it refused a request or a progress report of "
                          "the plug-in.");

  testhost::options refused;
  // Only the low 16 bits count, taken as a signed number: 0x1FFFF becomes 0xFFFF, which is -1.
  refused.request_answers["plgn"][1] = 0x1FFFF;  // low word -1
  EXPECT_EQ(import(std::string(triangle) + triangle, refused).action_status, -1);
  // 0x10000 is not zero as a whole, but its low 16 bits are, so it counts as acceptance. Testing
  // the full number would end the import at the first polygon.
  refused.request_answers["plgn"][1] = 0x10000;  // low word 0: accepted
  const testhost::import_result c = import(std::string(triangle) + triangle, refused);
  EXPECT_EQ(c.action_status, 0);
  EXPECT_EQ(count(c, "plgn"), 2u);
}

TEST(RibStatuses, ProgressRisesToTheEnd) {
  const testhost::import_result r = import(std::string(triangle) + "Translate 1 0 0\n" + triangle);
  // Asserted first, because back() below needs at least one report.
  ASSERT_FALSE(r.progress.empty());
  // Starts at 1 to compare each report with the one before it. Equal values are allowed, since a
  // short text may report the same percentage more than once.
  for (std::size_t i = 1; i < r.progress.size(); ++i) EXPECT_GE(r.progress[i], r.progress[i - 1]);
  EXPECT_LE(r.progress.back(), 100);
}

}  // namespace
