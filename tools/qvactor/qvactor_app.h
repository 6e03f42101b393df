#pragma once
// The qvactor tool: reads the actor system's files (".qva" actors, ".qvs"
// skins, ".qvm" material libraries, ".qvf" effects) and shows or checks them.
// One command per run; messages go to the given streams.
#include <iosfwd>
#include <string>
#include <vector>

// Runs one command line without the program name:
//   dump FILE    the object in readable form: class, version, counts, bones,
//                poses with events, skins, materials, effects and key tracks
//   check DIR    loads every such file below DIR and reports each problem:
//                unreadable files (with the reader's reasons), bones whose
//                matrices do not match the frames, poses or events outside
//                the animation, indices past the vertices, missing materials,
//                textures, bones and related files, tracks out of order
//   play FILE POSE [STEPS [MS]]
//                plays the actor's pose headless (STEPS updates of MS, by
//                default 10 of 33) and prints per step the frame, the events
//                and sounds fired, the animated box and every bone matrix
//   view FILE [POSE] [--window | --shot OUT.bmp] [--size WxH] [--frames N]
//                draws the actor playing the pose (looping) on the OpenGL
//                device, lit by a point and a directional light, the camera
//                orbiting 4 degrees a frame, one frame per 33 ms: in a window
//                until it is closed or Esc is pressed (or N frames), or
//                headless for N frames (90 by default), the last one going to
//                OUT.bmp
// Returns the exit status: 0 when all is well, 1 on any failure or problem.
int qvActorMain(const std::vector<std::string>& args, std::ostream& out, std::ostream& err);
