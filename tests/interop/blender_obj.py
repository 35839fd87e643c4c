# Blender's view of OBJ files, for the interop suite. Run as
#   blender -b --factory-startup --python blender_obj.py -- import FILE...
#   blender -b --factory-startup --python blender_obj.py -- export FOLDER
# and read the lines that start with "kvl ".
#
# import: for each file, both importers. The current one (one object per
# file) gives "kvl new OBJECT VERTICES POLYGONS EDGES VOLUME COLOURS", then
# "kvl poly I0 I1 ..." per polygon and "kvl vert X Y Z" per vertex (in the
# file's axes); the legacy one, splitting by group, gives "kvl old OBJECT
# VERTICES POLYGONS" per object.
#
# export: builds two models with materials, flat and smooth faces, exports
# them with both exporters to FOLDER/current.obj and FOLDER/legacy.obj, and
# gives what Blender holds: "kvl facts EXPORTER vertices N", "faces N",
# "group NAME FACES", "smooth NUMBER" per smoothing group number written.
import sys

import bpy

LEGACY_AXES = dict(axis_forward="-Z", axis_up="Y")


def say(*words):
    print("kvl", *words, flush=True)


def empty_scene():
    bpy.ops.wm.read_factory_settings(use_empty=True)


def signed_volume(mesh):
    total = 0.0
    for poly in mesh.polygons:
        corners = [mesh.vertices[i].co for i in poly.vertices]
        a = corners[0]
        for b, c in zip(corners[1:-1], corners[2:]):
            total += a.dot(b.cross(c)) / 6.0
    return total


def import_file(path):
    say("file", path)
    empty_scene()
    # The file's own axes, so that positions compare with the file's numbers.
    bpy.ops.wm.obj_import(filepath=path, forward_axis="NEGATIVE_Z", up_axis="Y")
    for obj in sorted(bpy.context.scene.objects, key=lambda o: o.name):
        mesh = obj.data
        say("new", obj.name, len(mesh.vertices), len(mesh.polygons), len(mesh.edges),
            "%.9g" % signed_volume(mesh), len(mesh.color_attributes))
        for poly in mesh.polygons:
            say("poly", *poly.vertices)
        for v in mesh.vertices:
            say("vert", "%.6g" % v.co.x, "%.6g" % v.co.y, "%.6g" % v.co.z)
    empty_scene()
    bpy.ops.import_scene.obj(filepath=path, use_split_groups=True, **LEGACY_AXES)
    for obj in sorted(bpy.context.scene.objects, key=lambda o: o.name):
        say("old", obj.name, len(obj.data.vertices), len(obj.data.polygons))


def build_models():
    empty_scene()
    bpy.ops.mesh.primitive_cube_add(size=2)
    box = bpy.context.active_object
    box.name = "Box"
    for name in ("Red", "Blue"):
        box.data.materials.append(bpy.data.materials.new(name))
    for i, poly in enumerate(box.data.polygons):
        poly.material_index = i % 2
        poly.use_smooth = i < 3
    bpy.ops.mesh.primitive_uv_sphere_add(segments=8, ring_count=4, location=(3, 0, 0))
    ball = bpy.context.active_object
    ball.name = "Ball"
    for poly in ball.data.polygons:
        poly.use_smooth = True
    bpy.ops.mesh.primitive_plane_add(location=(0, 4, 0))
    bpy.context.active_object.name = "Flat"


def say_facts(exporter, group_name, flat_number):
    objects = sorted(bpy.context.scene.objects, key=lambda o: o.name)
    say("facts", exporter, "vertices", sum(len(o.data.vertices) for o in objects))
    say("facts", exporter, "faces", sum(len(o.data.polygons) for o in objects))
    numbers = set()
    for obj in objects:
        mesh = obj.data
        groups, _ = mesh.calc_smooth_groups(use_bitflags=False)
        faces = {}
        for i, poly in enumerate(mesh.polygons):
            name = group_name(obj, poly)
            faces[name] = faces.get(name, 0) + 1
            if poly.use_smooth:
                numbers.add(groups[i])
            elif flat_number is not None:
                numbers.add(flat_number)
        for name, count in faces.items():
            say("facts", exporter, "group", name, count)
    for number in sorted(numbers):
        say("facts", exporter, "smooth", number)


def material_name(obj, poly):
    slots = obj.data.materials
    return slots[poly.material_index].name if len(slots) > 0 else None


def export_models(folder):
    build_models()
    # The current exporter names a group object_material, or object_mesh for
    # an object without materials, and writes flat faces as "s 0".
    bpy.ops.wm.obj_export(filepath=folder + "/current.obj", export_object_groups=True,
                          export_material_groups=True, export_smooth_groups=True,
                          export_triangulated_mesh=False)
    say_facts("current",
              lambda o, p: o.name + "_" + (material_name(o, p) or o.data.name), 0)
    # The legacy exporter names it object_mesh_material ("None" without one)
    # and writes flat faces as "s off".
    bpy.ops.export_scene.obj(filepath=folder + "/legacy.obj", use_blen_objects=False,
                             group_by_object=True, group_by_material=True,
                             use_smooth_groups=True, **LEGACY_AXES)
    say_facts("legacy",
              lambda o, p: o.name + "_" + o.data.name + "_" + (material_name(o, p) or "None"),
              None)


def main():
    args = sys.argv[sys.argv.index("--") + 1:]
    if args[0] == "import":
        for path in args[1:]:
            import_file(path)
    elif args[0] == "export":
        export_models(args[1])
    say("done")


main()
