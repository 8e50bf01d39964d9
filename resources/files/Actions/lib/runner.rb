# frozen_string_literal: true

# Runs one task: ruby runner.rb TASK_DESCRIPTION_FILE
# Ruby actions run in this process; Python actions replace it with PYTHON_PATH running python_runner.py.

$LOAD_PATH.unshift(__dir__)
Encoding.default_external = Encoding::UTF_8
Encoding.default_internal = nil

require 'quorvane'

def script_of(action_path)
  return [action_path, :ruby] unless File.directory?(action_path)

  python = File.join(action_path, 'action.py')
  File.file?(python) ? [python, :python] : [File.join(action_path, 'action.rb'), :ruby]
end

def run_python(task_path)
  interpreter = ENV['PYTHON_PATH'].to_s.empty? ? 'python3' : ENV['PYTHON_PATH']
  # UTF-8 whatever locale the program could set.
  env = { 'PYTHONUTF8' => '1', 'PYTHONIOENCODING' => 'utf-8' }
  exec(env, [interpreter, interpreter], File.join(__dir__, 'python_runner.py'), task_path)
rescue SystemCallError => e
  warn "Could not start the Python interpreter \"#{interpreter}\": #{e.message}"
  exit 1
end

task_path = ARGV.fetch(0) { abort 'usage: runner.rb TASK_DESCRIPTION_FILE' }
begin
  task = Quorvane::TaskDescription.read(task_path)
rescue Quorvane::TaskDescriptionError, SystemCallError => e
  abort "Could not read the task description #{task_path}: #{e.message}"
end

script, language = script_of(task.action_path)
run_python(task_path) if language == :python

# A bundle may keep its own Ruby files beside its script.
$LOAD_PATH.unshift(task.action_path) if File.directory?(task.action_path)
Quorvane.session = Quorvane::Session.new(task)
TOPLEVEL_BINDING.receiver.extend(Quorvane::Calls)
exit Quorvane.session.run(script)
