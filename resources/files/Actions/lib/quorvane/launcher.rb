# frozen_string_literal: true

module Quorvane
  # Starts applications and opens folders the way the desktop does, always with argument lists so that
  # no character of a path or of an Exec line can reach a shell.
  module Launcher
    class LaunchError < StandardError; end

    # Set for the runner itself; an application started from an action gets the user's own settings.
    RUNNER_ENVIRONMENT = %w[
      RUBYOPT LC_ALL NSUnbufferedIO PYTHON_PATH PYTHONDONTWRITEBYTECODE PYTHONUTF8 PYTHONIOENCODING
    ].freeze

    module_function

    # Option values may keep a leading "~" for the home folder.
    def expand_home(path)
      return path unless path == '~' || path.start_with?('~/')

      File.join(Dir.home, path.delete_prefix('~'))
    end

    def find_program(name)
      ENV.fetch('PATH', '').split(File::PATH_SEPARATOR).each do |folder|
        candidate = File.join(folder, name)
        return candidate if File.file?(candidate) && File.executable?(candidate)
      end
      nil
    end

    # Opens a folder (or any file) with the desktop's default application.
    def open_path(path)
      raise LaunchError, "\"#{path}\" could not be found" unless File.exist?(path)

      spawn_detached(find_program('xdg-open') ? ['xdg-open', path] : ['gio', 'open', path])
    end

    # Starts the application at `path` (a desktop entry or an executable file) with `files`.
    def launch(path, files)
      raise LaunchError, "\"#{path}\" could not be found" unless File.exist?(path)

      if path.end_with?('.desktop')
        entry = DesktopEntry.read(path)
        entry.command_lines(files).each { |argv| spawn_detached(argv, chdir: entry.working_folder) }
      elsif File.directory?(path)
        raise LaunchError, "\"#{File.basename(path)}\" is a folder, not an application" unless files.empty?

        open_path(path)
      elsif File.executable?(path)
        spawn_detached([path, *files])
      else
        raise LaunchError, "\"#{File.basename(path)}\" is not an application"
      end
    end

    # The application outlives the task: its own process group keeps it out of a cancel, and it does
    # not hold the runner's output open.
    def spawn_detached(argv, chdir: nil)
      environment = RUNNER_ENVIRONMENT.to_h { |name| [name, nil] }
      options = { in: File::NULL, out: File::NULL, err: File::NULL, pgroup: true }
      options[:chdir] = chdir if chdir && File.directory?(chdir)
      Process.detach(Process.spawn(environment, [argv.first, argv.first], *argv.drop(1), **options))
    rescue SystemCallError => e
      raise LaunchError, "#{argv.first} could not be started (#{e.message})"
    end
  end

  # The [Desktop Entry] group of a .desktop file, as far as starting the application needs it.
  class DesktopEntry
    STRING_ESCAPES = { 's' => ' ', 'n' => "\n", 't' => "\t", 'r' => "\r", '\\' => '\\' }.freeze

    def self.read(path)
      new(File.read(path, encoding: 'UTF-8').scrub, path)
    rescue SystemCallError => e
      raise Launcher::LaunchError, "\"#{path}\" could not be read (#{e.message})"
    end

    def initialize(text, path)
      @path = path
      @values = {}
      group = nil
      text.each_line(chomp: true) do |line|
        next if line.start_with?('#') || line.strip.empty?

        if (header = line[/\A\[(.+)\]\s*\z/, 1])
          group = header
        elsif group == 'Desktop Entry' && line.include?('=')
          key, value = line.split('=', 2)
          @values[key.strip] ||= unescape(value.strip)
        end
      end
    end

    def working_folder
      @values['Path']
    end

    # One argument list per process to start: an Exec line taking a single file starts once per file.
    def command_lines(files)
      raise Launcher::LaunchError, "\"#{File.basename(@path)}\" is not an application" unless application?

      template = split_exec(@values['Exec'])
      takes_list = template.any? { |argument| %w[%F %U].include?(argument) }
      takes_one = template.any? { |argument| argument.match?(/%[fu]/) }
      lines =
        if takes_list || files.empty? then [expand(template, files)]
        elsif takes_one then files.map { |file| expand(template, [file]) }
        else [expand(template, []) + files] # an entry without a file code still gets the dropped files
        end
      lines.map { |argv| in_terminal(argv) }
    end

    private

    def application?
      @values.fetch('Type', 'Application') == 'Application' && !@values['Exec'].to_s.empty?
    end

    def unescape(value)
      value.gsub(/\\(.)/) { STRING_ESCAPES.fetch(Regexp.last_match(1), Regexp.last_match(0)) }
    end

    # Arguments are separated by blanks and may be quoted; inside quotes a backslash escapes the next
    # character.
    def split_exec(line)
      arguments = []
      current = nil
      quoted = false
      escaped = false
      line.each_char do |char|
        if escaped
          current << char
          escaped = false
        elsif quoted && char == '\\'
          escaped = true
        elsif char == '"'
          quoted = !quoted
          current ||= +''
        elsif !quoted && [' ', "\t"].include?(char)
          arguments << current if current
          current = nil
        else
          (current ||= +'') << char
        end
      end
      raise Launcher::LaunchError, "The Exec line of \"#{File.basename(@path)}\" is not closed" if quoted

      arguments << current if current
      raise Launcher::LaunchError, "\"#{File.basename(@path)}\" has an empty Exec line" if arguments.empty?

      arguments
    end

    def expand(template, files)
      template.flat_map do |argument|
        case argument
        when '%F', '%U' then files
        when '%i' then @values['Icon'] ? ['--icon', @values['Icon']] : []
        else [expand_codes(argument, files.first)]
        end
      end.reject(&:empty?)
    end

    def expand_codes(argument, file)
      argument.gsub(/%(.)/) do
        case Regexp.last_match(1)
        when '%' then '%'
        when 'f', 'u' then file.to_s
        when 'c' then @values['Name'].to_s
        when 'k' then @path
        else '' # deprecated and unknown codes are dropped
        end
      end
    end

    def in_terminal(argv)
      return argv unless @values['Terminal'] == 'true'

      terminal = Launcher.find_program('x-terminal-emulator')
      terminal ? [terminal, '-e', *argv] : argv
    end
  end
end
