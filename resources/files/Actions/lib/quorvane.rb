# frozen_string_literal: true

require 'monitor'
require 'socket'

# The library every Ruby action runs with: the task it was given and the calls that report back to
# Quorvane. See README.md beside this file for the protocol details.
module Quorvane
  ACKNOWLEDGEMENT = 'Command Processed'
  DRAG_AND_CLICK_EVENTS = %w[dragged clicked].freeze
  PANEL_EVENTS = %w[test_connection authorize get_token].freeze
  EVENTS = (DRAG_AND_CLICK_EVENTS + PANEL_EVENTS).freeze
  # Commands after which the program ends the task's row.
  RESULT_COMMANDS = %w[URL Text Fail Error].freeze
  FAILURE_COMMANDS = %w[Fail Error].freeze

  class TaskDescriptionError < StandardError; end

  # A problem of the action as a whole, reported without a backtrace.
  class ActionError < StandardError; end

  # The task description file. Every key, value and item sits in double quotes with backslash,
  # double quote, CR and LF escaped, so each logical line is one physical line.
  class TaskDescription
    attr_reader :action_path, :event, :variables, :items

    QUOTED = /"((?:[^"\\]|\\.)*)"/.freeze
    FIELDS = /\A"(?:[^"\\]|\\.)*"(?: +"(?:[^"\\]|\\.)*")* *\z/.freeze
    UNESCAPED = { 'n' => "\n", 'r' => "\r" }.freeze

    def self.read(path)
      new(File.binread(path).force_encoding(Encoding::UTF_8))
    end

    def initialize(text)
      raise TaskDescriptionError, 'The task description is not UTF-8 text' unless text.valid_encoding?

      @variables = {}
      @items = []
      text.each_line(chomp: true).with_index(1) { |line, number| parse_line(line, number) }
      raise TaskDescriptionError, 'The task description names no action' unless @action_path
      raise TaskDescriptionError, 'The task description names no event' unless @event
    end

    private

    def parse_line(line, number)
      return if line.strip.empty?

      keyword, rest = line.split(': ', 2)
      fields = fields_of(rest) or raise TaskDescriptionError, "Malformed task description line #{number}"
      case keyword
      when 'ACTION' then @action_path = single(fields, number)
      when 'EVENT' then @event = single(fields, number)
      when 'VARIABLE'
        raise TaskDescriptionError, "A variable needs a key and a value on line #{number}" unless fields.size == 2

        @variables[fields[0]] = fields[1]
      when 'ITEMS' then @items = fields
      else raise TaskDescriptionError, "Unknown task description line #{number}"
      end
    end

    def single(fields, number)
      raise TaskDescriptionError, "One value expected on line #{number}" unless fields.size == 1

      fields.first
    end

    def fields_of(text)
      return unless text&.match?(FIELDS)

      text.scan(QUOTED).map { |(field)| unescape(field) }
    end

    def unescape(field)
      field.gsub(/\\./) { |escape| UNESCAPED.fetch(escape[1], escape[1]) }
    end
  end

  # Talks to the program in lockstep: one chunk out, then wait for "Command Processed" before the next,
  # so that every chunk reaches the program whole and a command never shares one.
  class Channel
    LINE_BREAK = /\r\n|\r|\n/.freeze

    def initialize(input, output)
      @input = input
      @output = output
      @output.binmode
      @output.sync = true
      @lock = Monitor.new
      @open = true
      grow_pipe
    end

    def synchronize(&block)
      @lock.synchronize(&block)
    end

    def command(word, message)
      raise ArgumentError, "Invalid command word #{word.inspect}" unless word.to_s.match?(/\A[A-Za-z_]+\z/)

      write_line("#{word}: #{message.to_s.gsub(LINE_BREAK, '[;n')}")
    end

    # Writes one line (or several plain-output lines) as one chunk. Never sends an empty line: the
    # program ignores chunks shorter than two bytes and would not answer.
    def write_line(line)
      return if line.empty?

      @lock.synchronize do
        return unless @open

        @output.write("#{line}\n")
        wait_for_acknowledgement
      end
    rescue Errno::EPIPE
      @open = false
    end

    private

    def wait_for_acknowledgement
      while (line = @input.gets)
        return if line.chomp == ACKNOWLEDGEMENT
      end
      # The program went away; later output is dropped instead of waiting for ever.
      @open = false
    end

    # A command line longer than the pipe's buffer could reach the program in two reads; a larger
    # buffer keeps long results whole. Not every pipe allows it, which is fine.
    def grow_pipe
      @output.fcntl(1031, 1 << 20) # F_SETPIPE_SZ
    rescue SystemCallError, NotImplementedError
      nil
    end
  end

  # Carries the output of the action and of its children to the program as plain-output lines, taking
  # turns with the commands so that it can never break the lockstep.
  class Relay
    # Plain lines travel together in chunks of at most BATCH bytes, within PIPE_BUF so that the program
    # reads each chunk whole; a longer line is cut into pieces of PIECE characters (at most 4000 bytes).
    BATCH = 4000
    PIECE = 1000
    LINE_BREAK = /\r\n|\r|\n/.freeze
    BLANK = /\A[[:space:]]*\z/.freeze

    def initialize(channel)
      @channel = channel
      @reader, writer = IO.pipe
      $stdout.reopen(writer)
      $stderr.reopen(writer)
      writer.close
      $stdout.sync = true
      $stderr.sync = true
      @pending = String.new(encoding: Encoding::BINARY)
      @thread = Thread.new { pump }
    end

    # Sends everything written so far, a last unfinished line included.
    def flush
      $stdout.flush
      $stderr.flush
      @channel.synchronize do
        send_lines(read_lines << @pending)
        @pending = String.new(encoding: Encoding::BINARY)
      end
    end

    private

    def pump
      loop do
        IO.select([@reader])
        @channel.synchronize { send_lines(read_lines) }
      end
    rescue IOError, SystemCallError
      nil
    end

    # The complete lines available now; an unfinished one waits in @pending.
    def read_lines
      loop do
        chunk = @reader.read_nonblock(65_536, exception: false)
        break unless chunk.is_a?(String)

        @pending << chunk
      end
      *lines, rest = @pending.split(LINE_BREAK, -1)
      @pending = rest || String.new(encoding: Encoding::BINARY)
      lines
    end

    def send_lines(lines)
      batch = +''
      pieces(lines).each do |piece|
        if !batch.empty? && batch.bytesize + 1 + piece.bytesize > BATCH
          @channel.write_line(batch)
          batch = +''
        end
        batch << "\n" unless batch.empty?
        batch << piece
      end
      @channel.write_line(batch)
    end

    # A line holding ": " would read as a command, so that blank becomes a no-break space.
    def pieces(lines)
      lines.flat_map do |bytes|
        line = bytes.force_encoding(Encoding::UTF_8)
        line = line.scrub("\uFFFD") unless line.valid_encoding?
        next [] if line.match?(BLANK)

        line = line.gsub(': ', ":\u00A0") if line.include?(': ')
        line.length > PIECE ? line.scan(/.{1,#{PIECE}}/o) : [line]
      end
    end
  end

  # Ends the run, with every process of its group, when the program goes away: the program's end of
  # the acknowledgement socket closes then, even when the program was killed. Only peeks, so the
  # channel still reads every acknowledgement.
  module ProgramWatch
    module_function

    def start(input)
      socket = Socket.for_fd(input.fileno)
      socket.autoclose = false
      Thread.new { watch(socket) }
    rescue SystemCallError, ArgumentError
      nil
    end

    def watch(socket)
      loop do
        IO.select([socket])
        data = socket.recv_nonblock(1, Socket::MSG_PEEK, exception: false)
        next if data == :wait_readable

        Process.kill(:KILL, 0) if data.nil? || data.empty?
        # An acknowledgement the channel has not read yet.
        sleep 0.1
      end
    rescue IOError, SystemCallError
      nil
    end
  end

  # One run of one action: the task, the channel to the program, and what has been reported.
  class Session
    attr_reader :task

    def initialize(task)
      @task = task
      input = $stdin.dup
      output = $stdout.dup
      # Children must not read the acknowledgements meant for the runner.
      $stdin.reopen(File::NULL)
      ProgramWatch.start(input)
      @channel = Channel.new(input, output)
      @relay = Relay.new(@channel)
      @reported = false
      @failed = false
    end

    def command(word, message)
      @relay.flush
      @reported ||= RESULT_COMMANDS.include?(word)
      @failed ||= FAILURE_COMMANDS.include?(word)
      @channel.command(word, message)
    end

    # Loads the action, calls its handler for the event and answers the exit status.
    def run(script)
      status = begin
        load(script)
        finish_handler(call_handler)
        0
      rescue SystemExit => e
        e.status
      rescue SignalException
        raise
      rescue ActionError => e
        warn e.message
        1
      rescue Exception => e # whatever the action raised is relayed with its backtrace
        report(e)
        1
      end
      end_run(status)
      status
    end

    private

    def call_handler
      event = @task.event
      raise ActionError, "Unknown event \"#{event}\"" unless EVENTS.include?(event)

      main = TOPLEVEL_BINDING.receiver
      raise ActionError, "The action has no handler for the event \"#{event}\"" unless main.respond_to?(event, true)

      main.__send__(event)
    end

    # The runner's own frames say nothing about the action's error.
    def report(error)
      own = [__FILE__, File.join(__dir__, 'runner.rb')].map { |file| "#{file}:" }
      backtrace = error.backtrace&.reject { |line| own.any? { |prefix| line.start_with?(prefix) } }
      error.set_backtrace(backtrace) unless backtrace.nil? || backtrace.empty?
      warn error.full_message(highlight: false, order: :top)
    end

    # The option panels read the last command's message as the action's answer.
    def finish_handler(result)
      return unless PANEL_EVENTS.include?(@task.event) && !@failed && !result.nil?

      command('Result', result) unless result.to_s.strip.empty?
    end

    def end_run(status)
      @relay.flush
      # A drag or click must end its row even when the action reported no result.
      command('Text', '0') if status.zero? && DRAG_AND_CLICK_EVENTS.include?(@task.event) && !@reported
    end
  end

  class << self
    attr_accessor :session
  end

  # The calls an action makes. They are available at the top level of an action script and as
  # Quorvane.name from anywhere.
  module Calls
    def event
      Quorvane.session.task.event
    end

    # Dropped file paths, or one element holding dropped text.
    def items
      Quorvane.session.task.items
    end

    def variables
      Quorvane.session.task.variables
    end

    def action_path
      Quorvane.session.task.action_path
    end

    # The login password, which the task carries in Base64.
    def password
      key = variables['password_variable']
      encoded = key && variables[key]
      encoded&.unpack1('m')&.force_encoding(Encoding::UTF_8)
    end

    def send_command(word, message)
      Quorvane.session.command(word, message)
    end

    def determinate(on)
      send_command('Determinate', on ? '1' : '0')
    end

    def begin_message(text)
      send_command('Begin_Message', text)
    end

    def progress(percent)
      value = percent.to_f
      send_command('Progress', value.finite? && value == value.round ? value.round.to_s : value.to_s)
    end

    def finish_message(text)
      send_command('Finish_Message', text)
    end

    def fail_task(message)
      send_command('Fail', message)
    end

    # A blank result means "no result": the program ends the task without touching the clipboard.
    def url(address, title = nil)
      send_command('URL_Title', title) if title
      send_command('URL', result_text(address))
    end

    def text(string)
      send_command('Text', result_text(string))
    end

    def error(message, title = nil)
      send_command('Error_Title', title) if title
      send_command('Error', message)
    end

    def alert(message, title = nil)
      send_command('Alert_Title', title) if title
      send_command('Alert', message)
    end

    def save_value(name, value)
      send_command('Save_Value_Name', name)
      send_command('Save_Value', value)
    end

    def remove_value(name)
      send_command('Remove_Value_Name', name)
    end

    def add_to_stashline(paths)
      Array(paths).each { |path| send_command('Add_Stashline', path) }
      send_command('Complete_Add_Stashline', '1')
    end

    private

    def result_text(value)
      value.to_s.strip.empty? ? '0' : value
    end
  end

  extend Calls
end
