#pragma once
// Test support: the actor and music engines of the stage scenes as a list of
// what was asked of them, one line per call ("create hero", "skin+ hero
// body", "attach hero login Box01", ...). Instances are bare actor instances
// known by the file they were made from. Files named "missing" cannot be
// made; "noacts" and "nocontents" fail later; nothing attaches to an instance
// of "nobones". Main thread only.
#include "qv_actor_instance.h"
#include "stage_scene_engines.h"

#include <cstdio>
#include <map>
#include <string>
#include <vector>

struct RecordingEngines final : IStageSceneEngines {
    qv_base::QV_ActorInstance* CreateInstance(const char* file) override {
        calls.push_back(std::string("create ") + file);
        if (std::string(file) == "missing") return nullptr;
        auto* instance = new qv_base::QV_ActorInstance();
        files[instance] = file;
        return instance;
    }
    bool LoadRelatedActs(qv_base::QV_ActorInstance& instance) override {
        calls.push_back("acts " + files[&instance]);
        return files[&instance] != "noacts";
    }
    bool CreateContents(qv_base::QV_ActorInstance& instance, qv_graph::QvgDevice*) override {
        calls.push_back("contents " + files[&instance]);
        return files[&instance] != "nocontents";
    }
    void ReleaseInstance(qv_base::QV_ActorInstance* instance) override {
        calls.push_back("release " + files[instance]);
        files.erase(instance);
        delete instance;
    }
    bool PlayPose(qv_base::QV_ActorInstance& instance, const char* pose, bool loop, float speed) override {
        calls.push_back("pose " + files[&instance] + " " + pose + (loop ? " loop" : "") + " x" +
                        std::to_string(int(speed)));
        return true;
    }
    void Render(qv_base::QV_ActorInstance& instance, qv_graph::QvgDevice&, int pass) override {
        calls.push_back("render " + files[&instance] + " " + std::to_string(pass));
    }
    void PlayMusic(const char* file) override { calls.push_back(std::string("music ") + file); }
    bool AddSkin(qv_base::QV_ActorInstance& instance, const char* skin) override {
        calls.push_back("skin+ " + files[&instance] + " " + skin);
        return true;
    }
    bool RemoveSkin(qv_base::QV_ActorInstance& instance, const char* skin) override {
        calls.push_back("skin- " + files[&instance] + " " + skin);
        return true;
    }
    bool AttachTo(qv_base::QV_ActorInstance& instance, qv_base::QV_ActorInstance& parent, const char* bone) override {
        calls.push_back("attach " + files[&instance] + " " + files[&parent] + " " + bone);
        return files[&parent] != "nobones";
    }
    void SetRotation(qv_base::QV_ActorInstance& instance, float x, float y, float z) override {
        char text[96];
        std::snprintf(text, sizeof text, "rotate %s %.2f %.2f %.2f", files[&instance].c_str(), double(x), double(y),
                      double(z));
        calls.push_back(text);
    }

    // The calls recorded since the last Take, which empties the list.
    std::vector<std::string> Take() {
        std::vector<std::string> taken;
        taken.swap(calls);
        return taken;
    }

    std::vector<std::string> calls;
    std::map<const qv_base::QV_ActorInstance*, std::string> files;   // live instances
};
