// The uniform table of one program: locations looked up once after linking,
// so that per-frame code sets uniforms by name without asking OpenGL.
#pragma once

#include <map>
#include <string>
#include <vector>

#include "KEMT_GL.h"

namespace KEMT {

class ConstantTableOGL {
public:
    ~ConstantTableOGL() { table.clear(); }

    // Records the location of each active uniform among `names`; names the
    // program does not use are skipped. Entries of earlier calls stay. Leaves
    // no program in use.
    bool init(GLuint program, const std::vector<std::string>& names) {
        if (program == 0 || names.empty())
            return false;
        glUseProgram(program);
        for (const std::string& name : names) {
            const GLint location = glGetUniformLocation(program, name.c_str());
            if (location >= 0)
                table[name] = location;
        }
        glUseProgram(0);
        return true;
    }

    // Both act on the program in use; a name not in the table does nothing.
    bool setFloat(std::string name, float value) {
        const auto entry = table.find(name);
        if (entry == table.end())
            return false;
        glUniform1f(entry->second, value);
        return true;
    }

    bool setTexture(std::string name, int unit) {
        const auto entry = table.find(name);
        if (entry == table.end())
            return false;
        glUniform1i(entry->second, unit);
        return true;
    }

    void clear() { table.clear(); }
    bool empty() const { return table.empty(); }
    size_t size() const { return table.size(); }
    bool contains(const std::string& name) const { return table.count(name) != 0; }

private:
    std::map<std::string, GLint> table;
};

} // namespace KEMT
