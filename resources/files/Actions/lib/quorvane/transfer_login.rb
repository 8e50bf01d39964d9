# frozen_string_literal: true

require 'fileutils'
require 'open3'
require 'quorvane/upload'

module Quorvane
  # The login of the FTP and SFTP actions: host, folder, port and the curl addresses, with the
  # user's own keys and the host keys checked for SFTP.
  class TransferLogin
    KEY_NAMES = %w[id_ed25519 id_ecdsa id_rsa].freeze

    attr_reader :host, :folder, :port

    def initialize(scheme, default_port)
      @scheme = scheme
      @default_port = default_port
      @host, @folder = Upload.split_server(Quorvane.variables['server'])
      @port = Upload.port(Quorvane.variables['port'], default_port)
      @user = Quorvane.variables['username'].to_s
      @secret = Quorvane.variables['blank_password'] == '1' ? '' : Quorvane.password.to_s
    end

    def ssh?
      @scheme == 'sftp'
    end

    # The address of a name in the folder (the folder itself without a name).
    def address(name = nil)
      segments = @folder + (name ? [name] : [])
      path = Upload.encode_path(segments)
      path = "~/#{path}" if ssh?
      port = @port == @default_port ? '' : ":#{@port}"
      "#{@scheme}://#{@host}#{port}/#{path}#{name ? '' : (path.empty? || path.end_with?('/') ? '' : '/')}"
    end

    def upload(path, &progress)
      name = File.basename(path)
      curl(['--ftp-create-dirs', '--upload-file', path, address(name)], &progress)
      address(name)
    end

    def test
      curl(['--list-only', address])
    end

    private

    def curl(arguments, &progress)
      arguments = ssh_arguments + arguments if ssh?
      Upload.curl(arguments, user: @user, secret: @secret, &progress)
    end

    # The first of the user's keys; curl also asks the agent.
    def ssh_arguments
      known_host!
      key = KEY_NAMES.map { |name| File.join(Dir.home, '.ssh', name) }
                     .find { |path| File.file?(path) && File.file?("#{path}.pub") }
      key ? ['--key', key, '--pubkey', "#{key}.pub"] : []
    end

    # A server seen for the first time is remembered; a known one must show the same key (curl
    # refuses another). curl checks only when the file exists, so it always does after this.
    def known_host!
      folder = File.join(Dir.home, '.ssh')
      known = File.join(folder, 'known_hosts')
      FileUtils.mkdir_p(folder, mode: 0o700)
      entry = @port == 22 ? @host.delete('[]') : "[#{@host.delete('[]')}]:#{@port}"
      if File.file?(known)
        _, status = Open3.capture2e('ssh-keygen', '-F', entry, '-f', known)
        return if status.success?
      end
      keys, status = Open3.capture2('ssh-keyscan', '-T', '10', '-p', @port.to_s, @host.delete('[]'),
                                    err: File::NULL)
      raise Upload::UploadError, "The host key of #{@host} could not be read" unless status.success? && !keys.strip.empty?

      File.open(known, 'a', 0o600) { |file| file.write(keys.end_with?("\n") ? keys : "#{keys}\n") }
    rescue Errno::ENOENT
      raise Upload::UploadError, 'The ssh-keyscan program could not be found'
    end
  end
end
