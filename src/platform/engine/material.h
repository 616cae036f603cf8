#pragma once
// A material asset shared by renderers and texts; identified by its name.
#include <memory>
#include <string>

namespace velmora::platform::engine {

class Material {
public:
    explicit Material(std::string name) : name_(std::move(name)) {}
    static std::shared_ptr<Material> Create(std::string name) { return std::make_shared<Material>(std::move(name)); }
    const std::string& Name() const { return name_; }
    void SetName(std::string name) { name_ = std::move(name); }

private:
    std::string name_;
};

}  // namespace velmora::platform::engine
